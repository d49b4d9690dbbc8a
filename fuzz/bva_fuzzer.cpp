// libFuzzer harness: any bytes, as an input file, through the whole run in
// process: both passes, every data line and both output files, on one
// thread and on two. Besides the sanitizers' findings it checks the reader
// against the byte-at-a-time model and every output against the plain
// model of the conversion.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/run.h"
#include "bvh/bvh_reader.h"
#include "io/input.h"
#include "io/line_reader.h"
#include "reference_convert.h"
#include "reference_reader.h"
#include "table/packing.h"

namespace {

std::string slurp(const char* name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "mismatch: %s\n", what);
    std::abort();
  }
}

// A stream into memory, for the console and the error output of a run.
struct Captured {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* stream = open_memstream(&text, &size);
  std::string close() {
    std::fclose(stream);
    std::string s(text, size);
    std::free(text);
    return s;
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Every run writes its three files into the current directory.
  static char dir[] = "/tmp/bvafix-fuzz-XXXXXX";
  if (mkdtemp(dir) == nullptr || chdir(dir) != 0) std::abort();
  return 0;
}

// The packer on the bytes taken as 16-bit values, 1 to 3 segments of six
// channels, within an error the first byte picks: every value comes back
// within it, frame by frame and one at a time.
void checkPacking(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return;
  const long error = data[0] % 5 == 4 ? 300 : data[0] % 5;
  const int segments = 1 + data[1] % 3;
  const long frames = static_cast<long>((size - 2) / 2 / (6 * static_cast<std::size_t>(segments)));
  if (frames == 0 || frames > bvafix::layout::kMaxFrames) return;
  std::vector<std::int16_t> table;
  for (long k = 0; k < frames * 6 * segments; ++k)
    table.push_back(static_cast<std::int16_t>(data[2 + 2 * k] | data[3 + 2 * k] << 8));
  const auto packed = bvafix::packing::pack(
      table, {static_cast<std::int16_t>(segments), static_cast<std::int16_t>(frames)}, error);
  check(packed.has_value(), "a small table packs");
  const bvafix::packing::Decoder decoder(*packed);
  std::vector<std::int16_t> out(static_cast<std::size_t>(segments) * 6);
  for (long f = 0; f < frames; ++f) {
    decoder.frame(f, out.data());
    for (int s = 0; s < segments; ++s)
      for (int c = 0; c < 6; ++c) {
        const long got = out[static_cast<std::size_t>(s * 6 + c)];
        const long want = table[static_cast<std::size_t>((s * frames + f) * 6 + c)];
        check(got >= want - error && got <= want + error, "a packed value within the error");
        check(decoder.at(s, f, c) == got, "a packed value read alone");
      }
  }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  checkPacking(data, size);
  {
    std::ofstream in("in.bva", std::ios::binary | std::ios::trunc);
    in << bytes;
  }

  // The reader yields exactly the pieces of the byte-at-a-time model.
  {
    const std::vector<std::string> expected = bvafix::testing::referencePieces(bytes);
    bvafix::LineReader reader;
    check(reader.open("in.bva"), "the input opens");
    std::size_t n = 0;
    while (reader.read() == bvafix::LineReader::Result::line) {
      check(n < expected.size() && reader.line() == expected[n], "pieces");
      ++n;
    }
    check(n == expected.size(), "number of pieces");
  }

  // A BVH file (its first word is HIERARCHY) has no plain model here: its
  // runs are checked for what the sanitizers find and for their statuses.
  if (bvafix::looksLikeBvh(std::string_view(bytes).substr(0, 256))) {
    for (const std::vector<const char*>& args :
         {std::vector<const char*>{"bvafix", "in.bva"},
          std::vector<const char*>{"bvafix", "--local", "--round", "--fps", "24", "in.bva"},
          std::vector<const char*>{"bvafix", "-q", "--report", "--preview", "page.html", "-n",
                                   "clip", "in.bva"}}) {
      Captured out;
      Captured err;
      bvafix::Console console{out.stream, err.stream};
      const int status = bvafix::run(static_cast<int>(args.size()), args.data(), console);
      out.close();
      err.close();
      check(status == 0 || status == 1 || status == 3, "BVH exit status");
    }
    for (const char* file : {"clip.h", "clip.c", "clip.check.txt", "page.html"}) std::remove(file);
    return 0;
  }

  // The whole run gives what the plain model gives, to the byte.
  Captured console;
  Captured errors;
  bvafix::Console state{console.stream, errors.stream};
  const char* argv[] = {"bvafix", "in.bva"};
  const int status = bvafix::run(2, argv, state);
  const bvafix::testing::Outcome expected = bvafix::testing::referenceConvert(bytes, "in.bva");
  check(status == expected.status, "exit status");
  check(console.close() == expected.console, "console");
  check(bvafix::testing::withoutNotes(errors.close()) == expected.errors, "error output");
  check(slurp("motion.h") == expected.motion, "motion.h");
  check(slurp("mydat.c") == expected.check, "mydat.c");
  check(slurp("frame.h").empty(), "frame.h");

  // The same on two threads, in blocks of a few bytes, so that block ends
  // fall anywhere in the lines.
  {
    Captured twoConsole;
    Captured twoErrors;
    std::remove("motion.h");
    bvafix::Console twoState{twoConsole.stream, twoErrors.stream};
    const std::string block = std::to_string(1 + size % 13);
    const char* twoArgv[] = {"bvafix", "--threads", "2", "--read-block", block.c_str(), "in.bva"};
    const int twoStatus = bvafix::run(6, twoArgv, twoState);
    check(twoStatus == expected.status, "two threads: exit status");
    check(twoConsole.close() == expected.console, "two threads: console");
    check(bvafix::testing::withoutNotes(twoErrors.close()) == expected.errors,
          "two threads: error output");
    check(slurp("motion.h") == expected.motion, "two threads: motion.h");
    check(slurp("mydat.c") == expected.check, "two threads: mydat.c");
  }

  // Fitted: the nearest whole numbers, at 24 frames per second.
  {
    Captured fitConsole;
    Captured fitErrors;
    std::remove("motion.h");
    bvafix::Console fitState{fitConsole.stream, fitErrors.stream};
    const char* fitArgv[] = {"bvafix", "--round", "--fps", "24", "in.bva"};
    const int fitStatus = bvafix::run(5, fitArgv, fitState);
    bvafix::testing::ModelOptions options;
    options.round = true;
    options.fps = 24;
    const bvafix::testing::Outcome fitted =
        bvafix::testing::referenceConvert(bytes, "in.bva", options);
    check(fitStatus == fitted.status, "fitted exit status");
    check(fitConsole.close() == fitted.console, "fitted console");
    check(bvafix::testing::withoutNotes(fitErrors.close()) == fitted.errors, "fitted error output");
    if (!fitted.console.starts_with("ERROR: in.bva gives no") &&
        !fitted.console.starts_with("ERROR: --fps")) {
      check(slurp("motion.h") == fitted.motion, "fitted motion.h");
      check(slurp("mydat.c") == fitted.check, "fitted mydat.c");
    }
  }

  // The module form with the report and the preview page, on the same bytes:
  // the same check lines when it converts (it refuses a table of no segment
  // or no frame), the same status when the classic run fails.
  {
    Captured moduleConsole;
    Captured moduleErrors;
    bvafix::Console moduleState{moduleConsole.stream, moduleErrors.stream};
    const char* moduleArgv[] = {"bvafix",    "-q", "--report", "--preview",
                                "page.html", "-n", "clip",     "in.bva"};
    const int moduleStatus = bvafix::run(8, moduleArgv, moduleState);
    moduleConsole.close();
    moduleErrors.close();
    if (moduleStatus == 0) {
      check(expected.status == 0, "module status");
      // The check lines, then the line that stamps the run.
      const std::string lines = slurp("clip.check.txt");
      const std::size_t stamp = lines.rfind("/* bvafix run 0x");
      check(stamp != std::string::npos && lines.substr(0, stamp) == expected.check,
            "module check lines");
      check(slurp("page.html").find("<script>start({") != std::string::npos, "preview page");
    } else {
      check(moduleStatus == expected.status || (expected.status == 0 && moduleStatus == 1),
            "module status");
    }
    for (const char* file : {"clip.h", "clip.c", "clip.check.txt", "page.html"}) std::remove(file);
  }

  // Packed, with the report: it converts when the module does.
  {
    Captured packedConsole;
    Captured packedErrors;
    bvafix::Console packedState{packedConsole.stream, packedErrors.stream};
    const char* packedArgv[] = {"bvafix", "-q", "--report", "--max-error",
                                "3",      "-n", "clip",     "in.bva"};
    const int packedStatus = bvafix::run(8, packedArgv, packedState);
    packedConsole.close();
    packedErrors.close();
    check(packedStatus == 0 || packedStatus == 1 || packedStatus == 3, "packed status");
    if (expected.status == 0)
      check(packedStatus == 0 || packedStatus == 1, "packed status of a capture that converts");
    for (const char* file : {"clip.h", "clip.c", "clip.check.txt"}) std::remove(file);
  }
  return 0;
}
