// Feeds every file named on the command line, or found in a folder named
// there, to the fuzz target once: the regression run for builds without libFuzzer.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size);

static bool Replay(const std::filesystem::path &Path) {
  std::ifstream Stream(Path, std::ios::binary);
  if (!Stream) {
    std::fprintf(stderr, "cannot read %s\n", Path.c_str());
    return false;
  }
  std::vector<char> Bytes((std::istreambuf_iterator<char>(Stream)), std::istreambuf_iterator<char>());
  // A block of exactly the input's size, as libFuzzer gives, so an over-read leaves it.
  std::unique_ptr<uint8_t[]> Exact(new uint8_t[Bytes.size()]);
  std::copy(Bytes.begin(), Bytes.end(), Exact.get());
  LLVMFuzzerTestOneInput(Exact.get(), Bytes.size());
  return true;
}

int main(int argc, char **argv) {
  size_t Count = 0;
  for (int Index = 1; Index < argc; Index++) {
    std::filesystem::path Path(argv[Index]);
    if (std::filesystem::is_directory(Path)) {
      for (const auto &Entry : std::filesystem::directory_iterator(Path)) {
        if (Entry.is_regular_file()) {
          if (!Replay(Entry.path())) return 1;
          Count++;
        }
      }
    } else {
      if (!Replay(Path)) return 1;
      Count++;
    }
  }
  std::printf("replayed %zu inputs\n", Count);
  return Count == 0 ? 1 : 0;  // an empty or missing corpus is an error, not a pass
}
