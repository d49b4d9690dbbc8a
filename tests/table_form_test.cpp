/*
 * Checks the naming and text rules of the table forms: how capture paths and segment names become
 * C identifiers and comment-safe labels, which table names are refused, and what text each form
 * emits. The classic form, made without a table name, writes motion.h, mydat.c and frame.h in
 * place, with a bare count prologue and no header or ends. The named module form writes files
 * named after its table, and its header and table end share a run id that the table checks at
 * compile time. PlaybackFacts shows the call order a module needs: make, observer(0)->start, one
 * segment() per segment, clipCounts, then header and clipEnd.
 */
#include "emit/table_form.h"

#include <gtest/gtest.h>

#include <string>

#include "bva/bva_format.h"

namespace bvafix {
namespace {

// A clip's default name and a segment's constant are C names no C or C++
// implementation reserves: no '_' first or last, no "__".
TEST(TableForm, DerivedNames) {
  // The directory and extension are dropped, dashes become underscores, runs of underscores
  // collapse and edge underscores go; a leading digit gets "clip_", "-" becomes "stdin", and a
  // name with nothing usable left falls back to "capture".
  const std::pair<const char*, const char*> clips[] = {{"01_01.bvh", "clip_01_01"},
                                                       {"dir/walk-2.bva", "walk_2"},
                                                       {"__x__.bva", "x"},
                                                       {"a--b.bva", "a_b"},
                                                       {"-", "stdin"},
                                                       {"\xc3\xa9.bva", "capture"}};
  for (const auto& [input, name] : clips) EXPECT_EQ(clipNameOf(input), name) << input;
  // Runs of spaces and dots become one underscore and the ends are trimmed; a name made only of
  // underscores yields "".
  EXPECT_EQ(identifierPart(" Left  Arm. "), "Left_Arm");
  EXPECT_EQ(identifierPart("__"), "");
  // "_Hips_" and "Hips" both reduce to HIPS, so the second takes _2; "!!" has no usable part and
  // takes its index, 3.
  EXPECT_EQ(segmentConstants("W_SEGMENT_", {"_Hips_", "a__b", "Hips", "!!"}),
            (std::vector<std::string>{"W_SEGMENT_HIPS", "W_SEGMENT_A_B", "W_SEGMENT_HIPS_2",
                                      "W_SEGMENT_3"}));
}

// Every name a module's table may not take, and why; and names that are fine.
TEST(TableForm, TableNames) {
  // Names that only begin like a keyword, a type or main ("intx", "int16", "mainly") or differ in
  // case from a reserved one ("INT16") are accepted.
  for (const char* good : {"walk", "Walk2", "run_fast", "x", "intx", "int16", "uint", "INT16",
                           "mainly", "SIZE", "int_t_walk", "a_b_c"})
    EXPECT_EQ(whyNotTableName(good), std::nullopt) << good;
  // Keywords of C and of C++ ("class", "typeof", "_Bool") count as "not a C identifier"; for each
  // case only a phrase of the reason is checked.
  const std::pair<const char*, const char*> bad[] = {
      {"", "is not a C identifier"},
      {"_walk", "is reserved to the C and C++ implementations"},
      {"_x", "is reserved to the C and C++ implementations"},
      {"walk_", "is reserved to the C and C++ implementations"},
      {"run__fast", "is reserved to the C and C++ implementations"},
      {"9lives", "is not a C identifier"},
      {"walk-run", "is not a C identifier"},
      {"walk.bva", "is not a C identifier"},
      {"a b", "is not a C identifier"},
      {"caf\xc3\xa9", "is not a C identifier"},
      {"int", "is not a C identifier"},
      {"class", "is not a C identifier"},
      {"_Bool", "is not a C identifier"},
      {"typeof", "is not a C identifier"},
      {"int16_t", "<stdint.h>"},
      {"uint64_t", "<stdint.h>"},
      {"int_least8_t", "<stdint.h>"},
      {"intptr_t", "<stdint.h>"},
      {"uintmax_t", "<stdint.h>"},
      {"INT16_MAX", "<stdint.h>"},
      {"INT8_MIN", "<stdint.h>"},
      {"UINT32_MAX", "<stdint.h>"},
      {"INTPTR_MIN", "<stdint.h>"},
      {"UINT64_C", "<stdint.h>"},
      {"SIZE_MAX", "<stdint.h>"},
      {"PTRDIFF_MIN", "<stdint.h>"},
      {"WCHAR_MAX", "<stdint.h>"},
      {"main", "entry point"},
      {"__walk", "reserved"},
      {"_Walk", "reserved"},
  };
  for (const auto& [name, why] : bad) {
    const std::optional<std::string> reason = whyNotTableName(name);
    ASSERT_TRUE(reason.has_value()) << name;
    // Every reason starts with the quoted name, then a space.
    EXPECT_EQ(reason->rfind("the name '" + std::string(name) + "' ", 0), 0u) << *reason;
    EXPECT_NE(reason->find(why), std::string::npos) << *reason;
  }
}

// The module's comments name the capture without any path of the machine,
// and nothing in the name can end the comment early.
TEST(TableForm, CaptureLabel) {
  const std::pair<const char*, const char*> cases[] = {
      {"walk.bva", "walk.bva"},
      {"/home/someone/captures/walk.bva", "walk.bva"},
      {"../x/run 2.bva", "run 2.bva"},
      {"-", "standard input"},
      {"a*/b", "b"},
      {"evil*/x.bva", "x.bva"},
      {"tab\there\n.bva", "tab?here?.bva"},
      {"end*", "end*"},
      {"x**/", ""},
  };
  for (const auto& [path, label] : cases) EXPECT_EQ(captureLabel(path), label) << path;
  EXPECT_EQ(captureLabel("x*/").find("*/"), std::string::npos);
}

TEST(TableForm, ClassicText) {
  const auto classic = TableForm::make(std::nullopt, "walk.bva");
  EXPECT_TRUE(classic->writesInPlace());
  const OutputNames names = classic->names("out/");
  EXPECT_EQ(names.table, "out/motion.h");
  EXPECT_EQ(names.check, "out/mydat.c");
  EXPECT_EQ(names.header, "out/frame.h");
  EXPECT_EQ(classic->names(std::nullopt).table, "motion.h");
  EXPECT_EQ(classic->prologue({4, 30}), "#define TOTAL_SEGMENTS 4\n#define TOTAL_FRAMES 30\n\n");
  // The counts are printed as given, so a negative count reaches the declaration unchanged.
  EXPECT_EQ(classic->opening(0, {-3, 0}), "int motionData[-3][0][6] = {{\n");
  EXPECT_EQ(classic->header(1), "");
  EXPECT_EQ(classic->tableEnd(1) + classic->checkEnd(1), "");
  // The classic form accepts any counts, even zero segments and zero frames.
  EXPECT_EQ(classic->checkCounts({0, 0}, "x.bva"), std::nullopt);
}

// Segment names become C strings and enum constants that compile whatever
// the capture calls its segments.
TEST(TableForm, PlaybackFacts) {
  // The third argument turns on the flash output: compare the pgm_read_word access here with the
  // plain access that `bare` gets below.
  const auto module = TableForm::make("walk", "walk.bva", true);
  CaptureObserver* facts = module->observer(0);
  ASSERT_NE(facts, nullptr);
  const char* const headers[] = {"Segment: Hips\n", "Segment:  Left Arm \r\n",
                                 "Segment: Left-Arm\n", "Segment:\n",
                                 "Segment: a\"b\\c?\?=\xc3\xa9\n"};
  // Only the first segment's frame time reaches the macros: 0.0083333 s gives 8333 us, and two
  // frames give a loop of 16666 us.
  facts->start({{6, 2}, std::nullopt, std::nullopt, std::nullopt});
  for (std::int16_t k = 0; k < 5; ++k)
    facts->segment({k, bva::segmentName(headers[k]), true, k == 0 ? 0.0083333 : 1.0});
  facts->segment({5, {}, false, std::nullopt});
  module->clipCounts(0, {6, 2}, std::nullopt);
  const std::string header = module->header(1);
  for (const char* line :
       {"#define WALK_FRAME_TIME_US 8333UL\n", "#define WALK_LOOP_US 16666UL\n",
        "  WALK_SEGMENT_HIPS = 0,\n", "  WALK_SEGMENT_LEFT_ARM = 1,\n",
        "  WALK_SEGMENT_LEFT_ARM_2 = 2,\n", "  WALK_SEGMENT_3 = 3,\n",
        "  WALK_SEGMENT_A_B_C = 4,\n", "  WALK_SEGMENT_5 = 5\n", "#include <avr/pgmspace.h>\n",
        "#define WALK_AT(segment, frame, channel) "
        "((int16_t)pgm_read_word(&walk[(segment)][(frame)][(channel)]))\n",
        "#define WALK_PROGMEM_LOW __attribute__((__section__(\".progmem.gcc_bvafix\")))\n",
        "extern const int16_t walk[WALK_SEGMENTS][WALK_FRAMES][6] WALK_PROGMEM;\n",
        "extern const char *const walk_segment_names[WALK_SEGMENTS] WALK_PROGMEM_LOW;\n",
        "#define WALK_NAME_OF(segment) ((PGM_P)pgm_read_word(&walk_segment_names[(segment)]))\n"})
    EXPECT_NE(header.find(line), std::string::npos) << line << header;
  // The names lie in flash, each a string of its own.
  const std::string end = module->clipEnd(0);
  EXPECT_EQ(
      end.rfind(
          "\nstatic const char walk_name0[] WALK_PROGMEM_LOW = \"Hips\";\n"
          "static const char walk_name1[] WALK_PROGMEM_LOW = \"Left Arm\";\n"
          "static const char walk_name2[] WALK_PROGMEM_LOW = \"Left-Arm\";\n"
          "static const char walk_name3[] WALK_PROGMEM_LOW = \"\";\n"
          "static const char walk_name4[] WALK_PROGMEM_LOW = \"a\\\"b\\\\c\\?\\?=\\303\\251\";\n"
          "static const char walk_name5[] WALK_PROGMEM_LOW = \"\";\n"
          "const char *const walk_segment_names[WALK_SEGMENTS] WALK_PROGMEM_LOW = {\n    "
          "walk_name0,\n    walk_name1,\n    walk_name2,\n    walk_name3,\n    "
          "walk_name4,\n    walk_name5\n};\n",
          0),
      0u)
      << end;
  // In the flash form the table's opening carries WALK_PROGMEM.
  EXPECT_EQ(module->opening(0, {6, 2}),
            "const int16_t walk[WALK_SEGMENTS][WALK_FRAMES][6] WALK_PROGMEM = {{\n");
  // No frame time, or one that does not fit: no macro.
  const auto bare = TableForm::make("walk", "walk.bva");
  // A frame time of 99999999999 s does not fit the microsecond macro, so the header has no
  // FRAME_TIME_US.
  bare->observer(0)->segment({0, "A", true, 99999999999.0});
  bare->clipCounts(0, {1, 1}, std::nullopt);
  EXPECT_EQ(bare->header(1).find("#define WALK_FRAME_TIME_US"), std::string::npos);
  EXPECT_NE(bare->header(1).find(
                "#define WALK_AT(segment, frame, channel) (walk[(segment)][(frame)][(channel)])\n"),
            std::string::npos);
}

TEST(TableForm, ModuleText) {
  // The quote in the path tests the escaping in the prologue comment, the header and the #error
  // text.
  const auto module = TableForm::make("run_2", "/some/where/run\".bva");
  EXPECT_FALSE(module->writesInPlace());
  // Given a directory, the module form joins it with "/" to files named after the table.
  EXPECT_EQ(module->names("gen").table, "gen/run_2.c");
  EXPECT_EQ(module->names("gen").check, "gen/run_2.check.txt");
  EXPECT_EQ(module->names("gen").header, "gen/run_2.h");
  EXPECT_EQ(module->opening(0, {4, 30}),
            "const int16_t run_2[RUN_2_SEGMENTS][RUN_2_FRAMES][6] = {{\n");
  EXPECT_EQ(module->prologue({4, 30}).substr(0, 60),
            "/* run_2.c: motion table generated by bvafix 1.0.0 from run\"");
  module->clipCounts(0, {4, 30}, std::nullopt);
  // The 64-bit run id is written as hex with a 'u' suffix inside an include guard, and the
  // declarations sit in an extern "C" block for C++.
  const std::string header = module->header(0x0123456789abcdefu);
  for (const char* line : {"#ifndef BVAFIX_RUN_2_H\n#define BVAFIX_RUN_2_H\n",
                           "#define RUN_2_SEGMENTS 4\n#define RUN_2_FRAMES 30\n",
                           "#define RUN_2_RUN_ID 0x0123456789abcdefu\n",
                           "extern const int16_t run_2[RUN_2_SEGMENTS][RUN_2_FRAMES][6];\n",
                           "#include <stdint.h>\n", "extern \"C\" {\n", " from run\".bva. "})
    EXPECT_NE(header.find(line), std::string::npos) << line;
  // The table's end checks the header's stamp; the quote of the capture's
  // name cannot end the #error's text.
  const std::string end = module->tableEnd(0x0123456789abcdefu);
  // A table compiled against a header from another run fails with this #error.
  EXPECT_NE(
      end.find("\n#if !defined(RUN_2_RUN_ID) || RUN_2_RUN_ID != 0x0123456789abcdefu\n#error \""),
      std::string::npos)
      << end;
  // The quote in the capture's name becomes '?' inside the #error string.
  EXPECT_NE(end.find("convert run?.bva again\"\n#endif\n"), std::string::npos) << end;
  // The check file's stamp pads the id to 16 hex digits: 0xf becomes 0x000000000000000f.
  EXPECT_EQ(module->checkEnd(0xfu), "/* bvafix run 0x000000000000000f */\n");
  // Unlike the classic form, the module form refuses zero segments or zero frames with a reason
  // and accepts one of each.
  ASSERT_TRUE(module->checkCounts({0, 3}, "x.bva").has_value());
  ASSERT_TRUE(module->checkCounts({2, 0}, "x.bva").has_value());
  EXPECT_EQ(module->checkCounts({1, 1}, "x.bva"), std::nullopt);
}

}  // namespace
}  // namespace bvafix

namespace bvafix {
namespace {

// Segment constants of many segments of one name: each gets the next free
// suffix, as a search from _2 would find it, also past names that take a
// suffix themselves, and a capture of 32767 such segments takes linear time.
TEST(TableForm, SegmentConstantsOfRepeatedNames) {
  // "A_2" is taken as given, so the next "A" skips to _3; "a" uppercases into the same name and
  // takes _5, and the empty name takes its index 5 with no clash with A_5.
  EXPECT_EQ(segmentConstants("W_SEGMENT_", {"A", "A_2", "A", "A", "a", ""}),
            (std::vector<std::string>{"W_SEGMENT_A", "W_SEGMENT_A_2", "W_SEGMENT_A_3",
                                      "W_SEGMENT_A_4", "W_SEGMENT_A_5", "W_SEGMENT_5"}));
  // Only the names are checked here; the linear time shows only as the test's running time.
  const std::vector<std::string> names(32767, "Hips");
  const std::vector<std::string> constants = segmentConstants("W_SEGMENT_", names);
  ASSERT_EQ(constants.size(), names.size());
  EXPECT_EQ(constants[0], "W_SEGMENT_HIPS");
  // The constant at 0-based index k has suffix k + 1, so the second is HIPS_2.
  for (std::size_t k = 1; k < constants.size(); ++k)
    ASSERT_EQ(constants[k], "W_SEGMENT_HIPS_" + std::to_string(k + 1));
}

}  // namespace
}  // namespace bvafix
