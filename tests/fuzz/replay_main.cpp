// The main of a fuzz target outside libFuzzer: every file of the folders and files it is given
// goes through the target once, in name order (the kept corpus under the sanitizers of a test
// build). Fails when a folder is empty or a file cannot be read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path arg(argv[i]);
    if (!std::filesystem::is_directory(arg)) {
      files.push_back(arg);
      continue;
    }
    std::vector<std::filesystem::path> in;
    for (const auto& e : std::filesystem::directory_iterator(arg))
      if (e.is_regular_file())
        in.push_back(e.path());
    if (in.empty()) {
      std::fprintf(stderr, "no inputs in %s\n", argv[i]);
      return 1;
    }
    std::sort(in.begin(), in.end());
    files.insert(files.end(), in.begin(), in.end());
  }
  for (const auto& f : files) {
    std::ifstream s(f, std::ios::binary);
    if (!s) {
      std::fprintf(stderr, "cannot read %s\n", f.c_str());
      return 1;
    }
    const std::vector<char> bytes{std::istreambuf_iterator<char>(s), std::istreambuf_iterator<char>()};
    // A copy of its own, as libFuzzer gives: a read past the end is seen.
    std::vector<std::uint8_t> input(bytes.begin(), bytes.end());
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::printf("%zu inputs replayed\n", files.size());
  return 0;
}
