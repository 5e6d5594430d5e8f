// zu_road: one file down the operator's road (see Road.h), then exit; the
// road benchmark times this whole process, start to exit.
//
//   zu_road [--load-only | --parse-only] [--out STEM] FILE
//
// --load-only stops after the program load (parts, kerf, cut path);
// --parse-only reads the program into its document and stops.
//
// Standard output carries what the road made (the estimate and the cut-path
// segment count, or the refusal), so two builds can be compared on it and on
// the files written under STEM; standard error carries the step times and the
// peak resident memory. Exit status 0 when the road went through, 1 when the
// file was refused, 2 on a usage error.

#include <cstdio>
#include <cstring>
#include <string>

#include <sys/resource.h>

#include "Road.h"

int main(int argc, char** argv) {
  road::Options options;
  std::string input;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--load-only") == 0) {
      options.loadOnly = true;
    } else if (std::strcmp(argv[i], "--parse-only") == 0) {
      options.parseOnly = true;
    } else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
      options.outputStem = argv[++i];
    } else if (input.empty() && argv[i][0] != '-') {
      input = argv[i];
    } else {
      input.clear();
      break;
    }
  }
  if (input.empty()) {
    std::fprintf(stderr, "usage: zu_road [--load-only | --parse-only] [--out STEM] FILE\n");
    return 2;
  }
  const road::Result result = road::Run(input, options);
  if (!result.ok) {
    std::printf("refused %s\n", result.error.c_str());
  } else {
    std::printf("segments %zu\nestimate %.4f\n", result.segments, static_cast<double>(result.estimatedSeconds));
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::fprintf(stderr,
               "import_ms %.2f write_ms %.2f load_ms %.2f order_ms %.2f estimate_ms %.2f save_ms %.2f "
               "peak_rss_MB %.1f\n",
               result.importMs, result.writeMs, result.loadMs, result.orderMs, result.estimateMs, result.saveMs,
               static_cast<double>(usage.ru_maxrss) / 1024.0);
  return result.ok ? 0 : 1;
}
