#pragma once
// Building an issue from its manifest, and taking an issue (or one resource) apart into
// sources that build it again byte for byte.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "storage/archive_writer.h"
#include "tools/issue/colour_budget.h"
#include "tools/issue/manifest.h"
#include "tools/kinds/kinds.h"

namespace kalmir::tools {

struct BuildOptions {
    std::vector<std::filesystem::path> search;  // further folders for relative sources
};

struct BuiltMember {
    ArchiveMember member;
    ResourceKind kind = ResourceKind::Raw;
    std::size_t contentBytes = 0;   // what the member holds unpacked (pixels, glyphs, text)
    std::uint8_t method = 0;
};

struct BuiltIssue {
    std::vector<BuiltMember> members;      // in archive order
    std::vector<std::uint8_t> archive;     // the "Files" archive
    std::vector<std::uint8_t> music;       // the module, empty when the manifest names none
    std::vector<std::string> warnings;
    std::vector<std::string> notes;        // what was done to the sources (colour conversions)
    ColourBudget colours;                  // what the sprites leave of the screen palette
};

// The resources the reader's start-up loads from the archive, with the kind each must be.
struct StartupResource {
    std::string_view name;
    ResourceKind kind;
};
extern const std::vector<StartupResource> kStartupResources;

// Builds every member, checks the issue against what start-up needs (every resource of its
// table, the title picture 640 × 480, 4 scroll icons that fit their buttons, 16 logo
// sprites that fit above the menu bar, room in the screen palette for every interface
// colour), and lays out the archive. Throws IssueError.
BuiltIssue buildIssue(const Manifest& manifest, const BuildOptions& options);

// Builds one resource of the manifest, its sources found as buildIssue finds them (a menu
// from the manifest's sections). Throws IssueError or the codecs' std::runtime_error.
std::vector<std::uint8_t> buildMember(const Manifest& manifest, const ResourceSpec& resource,
                                      const BuildOptions& options, std::vector<std::string>& warnings);

// One line per member: name, kind, unpacked and stored sizes, method.
std::vector<std::string> buildReport(const BuiltIssue& issue);

// Writes the archive and the module into `dir` under the manifest's names, both or neither:
// when one cannot be put in place, the old files are as they were (runtime/host_files).
void writeIssue(const BuiltIssue& issue, const Manifest& manifest, const std::filesystem::path& dir);

// Takes an SPP file apart into `outDir`. An issue archive becomes issue.toml with every
// member's source (and the module beside the archive, when there is one); a single resource
// becomes its source form. Everything is made in a staging folder (beside a new `outDir`, inside
// an existing one, which is kept with its mode and owner) and put in place at the end, all or
// nothing. A folder that holds files is refused unless `force`: then only the files written
// replace theirs, each named in a note. A member whose name cannot be a file name there, or
// whose file name another already took, gets a distinct one that the manifest records. Returns
// the files written (and notes, prefixed "note: ").
std::vector<std::string> unpackFile(const std::filesystem::path& file, const std::filesystem::path& outDir,
                                    bool force = false);

}  // namespace kalmir::tools
