// make_cd_image OUT.iso ISSUE_FOLDER COUNT MEGABYTES: an ISO 9660 image (Rock Ridge names) like
// a cover CD: COUNT copies of the issue in ISSUE_FOLDER as MAGS/KALMIR/001 ..., each beside
// an EXTRAS file, the whole about MEGABYTES large. For bench/collection-image.
#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

bool add(archive* a, const std::string& name, const std::vector<char>& bytes) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, static_cast<la_int64_t>(bytes.size()));
    const bool ok = archive_write_header(a, e) == ARCHIVE_OK &&
                    (bytes.empty() || archive_write_data(a, bytes.data(), bytes.size()) == static_cast<la_ssize_t>(bytes.size()));
    archive_entry_free(e);
    if (!ok) std::fprintf(stderr, "make_cd_image: %s: %s\n", name.c_str(), archive_error_string(a));
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: make_cd_image OUT.iso ISSUE_FOLDER COUNT MEGABYTES\n");
        return 2;
    }
    const std::filesystem::path issue = argv[2];
    const int count = std::atoi(argv[3]);
    const long long megabytes = std::atoll(argv[4]);
    std::vector<std::pair<std::string, std::vector<char>>> files;
    for (const char* name : {"KALMIR#1.SPP", "KALMIR#1.MUS"}) {
        std::ifstream in(issue / name, std::ios::binary);
        files.emplace_back(name, std::vector<char>(std::istreambuf_iterator<char>(in), {}));
    }
    const std::vector<char> extra(static_cast<std::size_t>(megabytes * 1024 * 1024 / std::max(1, count)), 'x');
    archive* a = archive_write_new();
    archive_write_set_format_iso9660(a);
    if (archive_write_open_filename(a, argv[1]) != ARCHIVE_OK) {
        std::fprintf(stderr, "make_cd_image: %s: %s\n", argv[1], archive_error_string(a));
        return 1;
    }
    for (int i = 1; i <= count; ++i) {
        char folder[32];
        std::snprintf(folder, sizeof folder, "MAGS/KALMIR/%03d/", i);
        for (const auto& [name, bytes] : files) {
            if (!add(a, folder + name, bytes)) return 1;
        }
        char extraName[32];
        std::snprintf(extraName, sizeof extraName, "EXTRAS/%03d.BIN", i);
        if (!add(a, extraName, extra)) return 1;
    }
    const bool closed = archive_write_close(a) == ARCHIVE_OK;
    archive_write_free(a);
    return closed ? 0 : 1;
}
