#pragma once
// The generated plasma nest of a given number of lines (gen_nest.py beside
// the checkout, or the generator ZU_GEN_NEST names), made once per run into
// the temporary folder and removed at exit with the copies saved beside it.
// The benchmark target defines ZU_GEN_NEST_DEFAULT.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "parts/CncProgramFile.h"

namespace nest_file {

// A loader as the operator's road takes the nest: 1.5 mm kerf and the hole
// optimizer on.
inline CncProgramFile RoadLoader() {
    CncProgramFile loader(GcMillimetre, GcDistanceMode::Absolute, GcDistanceMode::Incremental);
    loader.options.KerfEnable = true;
    loader.options.Kerf = 1.5f;
    loader.options.HoleOptimizerEnabled = true;
    loader.options.HoleOptimizerMaxHoleSize = 15;
    loader.options.HoleOptimizerSpeed = 60;
    return loader;
}

inline std::string Generator() {
    const char* named = std::getenv("ZU_GEN_NEST");
    return named != nullptr && *named != '\0' ? named : ZU_GEN_NEST_DEFAULT;
}

// The nest's path; no file there when the generator failed.
inline const std::string& NestFile(long long lines) {
    static std::map<long long, std::string> files;
    const auto found = files.find(lines);
    if (found != files.end()) return found->second;
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("zu-nest-bench-" + std::to_string(lines) + "-" + std::to_string(::getpid()) + ".nc"))
                                 .string();
    const std::string command =
        "python3 '" + Generator() + "' --lines " + std::to_string(lines) + " -o '" + file + "' >/dev/null";
    if (std::system(command.c_str()) != 0) std::remove(file.c_str());
    if (files.empty()) {
        std::atexit([] {
            for (const auto& [count, path] : files) {
                std::remove(path.c_str());
                std::remove((path + ".saved.nc").c_str());
            }
        });
    }
    return files.emplace(lines, file).first->second;
}

}  // namespace nest_file
