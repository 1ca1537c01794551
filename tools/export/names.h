#pragma once
// The names of the export's files: one claim per file of a folder.
#include <set>
#include <string>

namespace kalmir::exporter {

// Names of files of one folder: the first claim of a base gets it, later ones "-2", "-3"...
struct NameClaims {
    std::set<std::string> taken;
    std::string claim(const std::string& base) {
        std::string name = base;
        for (int n = 2; taken.count(name); ++n) name = base + "-" + std::to_string(n);
        taken.insert(name);
        return name;
    }
};

}  // namespace kalmir::exporter
