// The option parser, in process: every way of giving an option, and every
// usage error with its message.
#include "app/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bvafix {
namespace {

std::variant<Options, UsageError> parse(std::vector<const char*> args) {
  // parseOptions takes argc and argv with the program's name first, so the helper puts one in
  // front; args is the helper's own copy, and data() is taken only after the insert.
  args.insert(args.begin(), "bvafix");
  return parseOptions(static_cast<int>(args.size()), args.data());
}

TEST(Options, Forms) {
  struct Case {
    std::vector<const char*> args;
    std::string input, dir, name, preview;
    bool quiet, strict, report;
  };
  // Short options may be clustered, as in -qo, and take a value attached or as the next argument;
  // long ones take it after '=' or as the next argument. The first plain argument is the input and
  // a later one leaves it unchanged; after "--", and for a lone "-", an argument is taken as the
  // input rather than as an option.
  const Case cases[] = {
      {{"in.bva"}, "in.bva", "", "", "", false, false, false},
      {{"-q", "--strict", "in.bva", "--report"}, "in.bva", "", "", "", true, true, true},
      {{"-qo", "out", "in.bva"}, "in.bva", "out", "", "", true, false, false},
      {{"-oout", "-nwalk", "in.bva"}, "in.bva", "out", "walk", "", false, false, false},
      {{"--output-dir=out", "--name", "walk", "in.bva"},
       "in.bva",
       "out",
       "walk",
       "",
       false,
       false,
       false},
      {{"in.bva", "--preview=p.html", "extra.bva"},
       "in.bva",
       "",
       "",
       "p.html",
       false,
       false,
       false},
      {{"--preview", "p.html", "--", "-q"}, "-q", "", "", "p.html", false, false, false},
      {{"-", "-q"}, "-", "", "", "", true, false, false},
  };
  for (const Case& c : cases) {
    const auto parsed = parse(c.args);
    // ASSERT ends the test at the first case that does not parse, before std::get could throw on
    // the wrong alternative.
    ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << c.args[0];
    const Options& o = std::get<Options>(parsed);
    EXPECT_EQ(o.input, c.input) << c.args[0];
    // value_or("") makes an option that was not given equal to the empty string of its case.
    EXPECT_EQ(o.outputDir.value_or(""), c.dir) << c.args[0];
    EXPECT_EQ(o.name.value_or(""), c.name) << c.args[0];
    EXPECT_EQ(o.preview.value_or(""), c.preview) << c.args[0];
    EXPECT_EQ(o.quiet, c.quiet) << c.args[0];
    EXPECT_EQ(o.strict, c.strict) << c.args[0];
    EXPECT_EQ(o.report, c.report) << c.args[0];
  }
  // An -h inside a cluster still asks for help, and help wins over --version in either order;
  // neither needs an input.
  EXPECT_EQ(std::get<Options>(parse({"-qh"})).action, Options::Action::help);
  EXPECT_EQ(std::get<Options>(parse({"x", "--version"})).action, Options::Action::version);
  EXPECT_EQ(std::get<Options>(parse({"--version", "--help"})).action, Options::Action::help);
}

TEST(Options, UsageErrors) {
  // Each case pairs arguments with the exact message. No input gives an error with an empty
  // message. Names are checked against C identifiers, what <stdint.h> defines, main and reserved
  // forms; --compress, --servo and --max-error need -n, and --max-error cannot go with --compress.
  const std::pair<std::vector<const char*>, std::string> cases[] = {
      {{"-x", "in.bva"}, "unknown option '-x'"},
      {{"--frobnicate", "in.bva"}, "unknown option '--frobnicate'"},
      {{"--strict=yes", "in.bva"}, "option '--strict' takes no value"},
      {{"in.bva", "-o"}, "option '-o' needs a value"},
      {{"in.bva", "--preview="}, "option '--preview' needs a file name"},
      {{"-q"}, ""},
      {{"-n", "9lives", "in.bva"},
       "the name '9lives' is not a C identifier (letters, digits and '_', not first a digit, not "
       "a C or C++ keyword)"},
      {{"-n", "int32_t", "in.bva"},
       "the name 'int32_t' is one that <stdint.h>, which the module's header includes, defines"},
      {{"-n", "INT16_MAX", "in.bva"},
       "the name 'INT16_MAX' is one that <stdint.h>, which the module's header includes, defines"},
      {{"-n", "main", "in.bva"}, "the name 'main' would be the program's entry point, main"},
      {{"--threads", "3", "in.bva"}, "--threads takes 1 or 2, not '3'"},
      {{"--read-block", "0", "in.bva"},
       "--read-block takes a size from 1 to 67108864 bytes, not '0'"},
      {{"--read-block", "-5", "in.bva"},
       "--read-block takes a size from 1 to 67108864 bytes, not '-5'"},
      {{"--read-block=64k", "in.bva"},
       "--read-block takes a size from 1 to 67108864 bytes, not '64k'"},
      {{"--compress", "in.bva"}, "option '--compress' is for a module: give -n NAME"},
      {{"--servo", "p.toml", "in.bva"}, "option '--servo' is for a module: give -n NAME"},
      {{"--max-error", "4", "in.bva"}, "option '--max-error' is for a module: give -n NAME"},
      {{"-n", "m", "--max-error", "-1", "in.bva"},
       "--max-error takes a whole number of steps from 0 to 32767, not '-1'"},
      {{"-n", "m", "--max-error=32768", "in.bva"},
       "--max-error takes a whole number of steps from 0 to 32767, not '32768'"},
      {{"-n", "m", "--max-error", "2.5", "in.bva"},
       "--max-error takes a whole number of steps from 0 to 32767, not '2.5'"},
      {{"-n", "m", "--max-error", "5", "--compress", "in.bva"},
       "--compress keeps every value exactly and --max-error 5 lets each move 5 steps: give one "
       "of them"},
      {{"-n", "__x", "in.bva"},
       "the name '__x' is reserved to the C and C++ implementations, or makes such names (it "
       "begins or ends with '_', or holds '__')"},
  };
  for (const auto& [args, message] : cases) {
    const auto parsed = parse(args);
    // The message must match in full, so any change to a message's wording has to be made in its
    // case here too.
    ASSERT_TRUE(std::holds_alternative<UsageError>(parsed)) << args[0] << " " << message;
    EXPECT_EQ(std::get<UsageError>(parsed).message, message);
  }
}

}  // namespace
}  // namespace bvafix
