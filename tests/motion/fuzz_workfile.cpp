// Reads arbitrary bytes as a work file: every damaged file must be refused
// with false, never a crash, an overread, a deep recursion or a huge
// allocation.
#include <cstddef>
#include <cstdint>
#include <string>

#include "motion/WorkFile.h"
#include "parts/CncProgram.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WorkJob job;
  CncProgram decoded;
  std::string error;
  (void)DecodeWorkFile(data, size, job, decoded, &error);
  return 0;
}
