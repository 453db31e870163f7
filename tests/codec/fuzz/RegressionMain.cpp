// Runs a fuzz target once over every file of its seed corpus, so that the
// targets also serve as plain regression tests.
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

// This main supplies no definition; it drives whichever fuzz target it is linked with.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  int files = 0;
  for (int i = 1; i < argc; ++i) {
    std::vector<std::string> paths;
    struct stat st {};
    // A directory expands to its entries, skipping names that start with '.' (which also skips "."
    // and ".."). Any other argument is taken as a file path.
    if (stat(argv[i], &st) == 0 && S_ISDIR(st.st_mode)) {
      if (DIR* dir = opendir(argv[i])) {
        while (const dirent* entry = readdir(dir)) {
          if (entry->d_name[0] != '.') paths.push_back(std::string(argv[i]) + "/" + entry->d_name);
        }
        closedir(dir);
      }
    } else {
      paths.push_back(argv[i]);
    }
    for (const std::string& path : paths) {
      std::ifstream in(path, std::ios::binary);
      // A file that cannot be read stops the run with status 1, so a wrong path does not pass
      // quietly.
      if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
      }
      // The file is read in binary and whole, so NULs and CR bytes reach the target unchanged.
      const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      ++files;
    }
  }
  std::printf("%d inputs passed\n", files);
  // Zero inputs counts as failure, so an empty corpus or a missing argument cannot look like a
  // pass.
  return files > 0 ? 0 : 1;
}
