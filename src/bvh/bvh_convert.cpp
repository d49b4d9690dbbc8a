/*
 * Reads BVH captures into the same 16-bit fixed-point table as BVA. getBvhStats takes the first
 * reading: it parses the header and counts the MOTION values, and it reports a failure or fills
 * the counts, names and frame time. convertBvh reopens the input and reads past the header. For
 * each frame, Poser turns the channel values into six values per joint, in world or local form,
 * and the kept joints are stored in memory, segment-major, as fixed-point values; byFrame
 * observers see each one as it is stored. The table is then written segment by segment while
 * bySegment observers watch. keptParents maps each kept joint's parent to a table index.
 */
#include "bvh/bvh_convert.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>

#include "bva/bva_format.h"
#include "convert/format.h"

namespace bvafix {

namespace {

using Matrix = std::array<std::array<double, 3>, 3>;

// m = m * R, R the rotation by `degrees` about axis 0 (X), 1 (Y) or 2 (Z),
// acting on column vectors: only the two columns it turns change.
void rotateBy(Matrix& m, int axis, double degrees) {
  // Degrees to radians, since cos and sin take radians.
  const double r = degrees * (std::numbers::pi / 180.0);
  const double c = std::cos(r), s = std::sin(r);
  // The columns that turn, in the order that makes R [[c, -s], [s, c]] on them.
  const int a = axis == 1 ? 2 : (axis + 1) % 3;
  const int b = axis == 1 ? 0 : (axis + 2) % 3;
  // The turned columns are Y then Z for X (0), Z then X for Y (1), and X then Y for Z (2).
  for (auto& row : m) {
    const double x = row[static_cast<std::size_t>(a)], y = row[static_cast<std::size_t>(b)];
    // Both new entries are computed from the saved old x and y, so updating a does not disturb the
    // value b needs.
    row[static_cast<std::size_t>(a)] = c * x + s * y;
    row[static_cast<std::size_t>(b)] = -s * x + c * y;
  }
}

// Radians to degrees, for the angles eulerZxy returns.
constexpr double kDegrees = 180.0 / std::numbers::pi;

// The angles x, y, z (degrees) with R = Rz(z) * Rx(x) * Ry(y), the order of
// the BVA columns. R[2][1] is sin x; where cos x vanishes only z + y (or
// z - y) is fixed, and y = 0 is taken.
std::array<double, 3> eulerZxy(const Matrix& m) {
  // Rounding in composed rotations can push the entry just past ±1, where asin would give NaN.
  const double sx = std::clamp(m[2][1], -1.0, 1.0);
  const double x = std::asin(sx);
  // Near ±1 both atan2 arguments tend to zero and the split between y and z is lost, so the locked
  // branch is taken instead.
  if (std::fabs(sx) < 1 - 1e-12)
    return {x * kDegrees, std::atan2(-m[2][0], m[2][2]) * kDegrees,
            std::atan2(-m[0][1], m[1][1]) * kDegrees};
  // With y = 0, R = Rz(z) Rx(x), whose column 0 is (cos z, sin z, 0), so z follows from m[1][0]
  // and m[0][0].
  return {x * kDegrees, 0.0, std::atan2(m[1][0], m[0][0]) * kDegrees};
}

// The errno slot is 0 because a malformed header is no system error; the header reader's line goes
// with its message.
Failure malformed(const Input& input, const bvh::Malformed& m) {
  return {Failure::Kind::malformed, input.name(), 0, m.what, m.line};
}

// The joints' world or local poses of one frame, from its channel values.
class Poser {
 public:
  // One rotation and one position per joint, overwritten each frame by pose in joint order.
  explicit Poser(const bvh::Skeleton& skeleton)
      : skeleton_(skeleton),
        rotations_(skeleton.joints.size()),
        positions_(skeleton.joints.size()) {}

  // Stores in `out` the six source values of every joint of the frame.
  //
  // Performance-critical: it runs for every joint of every frame kept.
  // Measure a change with bench/measure.sh (instructions per joint-frame).
  void pose(const double* values, BvhForm form, std::vector<std::array<double, 6>>& out) {
    static constexpr Matrix kIdentity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    // A single cursor through `values`: the channels are taken joint by joint in skeleton order,
    // so `values` must hold all skeleton.channels values of a frame.
    std::size_t v = 0;
    for (std::size_t j = 0; j < skeleton_.joints.size(); ++j) {
      const bvh::Joint& joint = skeleton_.joints[j];
      // A joint with position channels starts from zero and takes its translation from them; any
      // other joint uses its fixed offset.
      std::array<double, 3> translation =
          joint.hasPosition() ? std::array<double, 3>{} : joint.offset;
      std::array<double, 3> angles{};  // by axis, for the local form
      // The world rotation is the parent's times the joint's rotations in
      // their order, the first outermost: each applied to the columns it
      // turns (rotateBy), not as a whole matrix product.
      const bool local = form == BvhForm::local;
      Matrix& world = rotations_[j];
      // The parent's entry holds this frame's rotation only if its index is below j, because this
      // loop fills rotations_ in index order.
      const Matrix& parent =
          joint.parent < 0 ? kIdentity : rotations_[static_cast<std::size_t>(joint.parent)];
      // In the local form, world is never read, so it is left as it was.
      if (!local) world = parent;
      for (const bvh::Channel channel : joint.channels) {
        const double value = values[v++];
        // The enum value modulo 3 gives the axis, and the comparison with zPosition treats every
        // channel up to it as a position.
        const int axis = static_cast<int>(channel) % 3;
        if (channel <= bvh::Channel::zPosition) {
          translation[static_cast<std::size_t>(axis)] = value;
        } else {
          angles[static_cast<std::size_t>(axis)] = value;
          // Rotations are applied in channel order, so Z, X, Y channels give world = parent · Rz ·
          // Rx · Ry.
          if (!local) rotateBy(world, axis, value);
        }
      }
      if (local) {
        // The local form keeps the raw values, with angles placed by axis X, Y, Z whatever the
        // channel order.
        out[j] = {translation[0], translation[1], translation[2], angles[0], angles[1], angles[2]};
        continue;
      }
      std::array<double, 3>& at = positions_[j];
      if (joint.parent < 0) {
        at = translation;
      } else {
        const auto p = static_cast<std::size_t>(joint.parent);
        // World position is the parent's world position plus the parent's world rotation times the
        // translation. For example, a parent at (0, 10, 0) turned 90° about Z with offset (1, 0,
        // 0) puts the joint at (0, 11, 0).
        for (int i = 0; i < 3; ++i)
          at[static_cast<std::size_t>(i)] =
              positions_[p][static_cast<std::size_t>(i)] + parent[i][0] * translation[0] +
              parent[i][1] * translation[1] + parent[i][2] * translation[2];
      }
      // Angles are taken in the Z, X, Y order of the BVA columns, whatever order the joint's
      // channels used.
      const std::array<double, 3> euler = eulerZxy(world);
      out[j] = {at[0], at[1], at[2], euler[0], euler[1], euler[2]};
    }
  }

 private:
  // Held by reference, so the skeleton must outlive the Poser.
  const bvh::Skeleton& skeleton_;
  std::vector<Matrix> rotations_;
  std::vector<std::array<double, 3>> positions_;
};

}  // namespace

BvhCounted getBvhStats(Input& input, Warnings& warnings) {
  BvhCounted result;
  bvh::Tokens tokens(input.takeFirst());
  auto header = bvh::readHeader(tokens);
  Counted& counted = result.counted;
  // The read error is checked first, so a failed read is reported as such and not as a malformed
  // header.
  if (tokens.failed()) {
    counted.failure = Failure{Failure::Kind::cantRead, input.name(), tokens.error(), ""};
    return result;
  }
  if (const auto* m = std::get_if<bvh::Malformed>(&header)) {
    counted.failure = malformed(input, *m);
    return result;
  }
  result.skeleton = std::move(std::get<bvh::Skeleton>(header));
  const bvh::Skeleton& skeleton = result.skeleton;
  // Every value there, and a number.
  const long needed = skeleton.frames * static_cast<long>(skeleton.channels);
  // Taken before the scan moves the line on, so a section with no values at all is reported at the
  // header.
  const long headerLine = tokens.line();
  const bvh::Tokens::NumberScan scan = tokens.scanNumbers(needed);
  if (tokens.failed()) {
    counted.failure = Failure{Failure::Kind::cantRead, input.name(), tokens.error(), ""};
    return result;
  }
  if (scan.bad) {
    counted.failure = malformed(
        input, {scan.badLine, "expected a number, found '" + scan.bad->substr(0, 40) + "'"});
    return result;
  }
  const long seen = scan.count;
  if (seen < needed) {
    counted.failure = malformed(input, {seen > 0 ? scan.lastLine : headerLine,
                                        "expected " + std::to_string(needed) +
                                            " values (Frames: " + std::to_string(skeleton.frames) +
                                            " times " + std::to_string(skeleton.channels) +
                                            " channels), found " + std::to_string(seen)});
    return result;
  }
  const long firstExtra = scan.lineOfExtra;
  // Values past the last frame only raise a warning; the counts still hold.
  if (seen > needed) warnings.extraValues(seen - needed, firstExtra);
  // The joint and frame counts are narrowed to 16 bits, as the table's counts are.
  counted.counts = {static_cast<std::int16_t>(skeleton.joints.size()),
                    static_cast<std::int16_t>(skeleton.frames)};
  counted.sawHeader = true;
  // The frame count as text, in the place where a BVA capture keeps its frame count token.
  counted.token = std::to_string(skeleton.frames);
  counted.frameTime = skeleton.frameTime;
  for (const bvh::Joint& joint : skeleton.joints) counted.names.push_back(joint.name);
  return result;
}

// Table indices are ranks among the kept joints. If joint 0 is kept, joint 1 is dropped and joint
// 2 is kept with parent 1, the result is {-1, 0}.
std::vector<int> keptParents(const bvh::Skeleton& skeleton, const Fit& fit) {
  std::vector<int> tableIndex(skeleton.joints.size(), -1);
  int next = 0;
  for (std::size_t j = 0; j < skeleton.joints.size(); ++j)
    if (fit.keeps(static_cast<std::int16_t>(j))) tableIndex[j] = next++;
  std::vector<int> parents;
  for (std::size_t j = 0; j < skeleton.joints.size(); ++j) {
    if (tableIndex[j] < 0) continue;
    int p = skeleton.joints[j].parent;
    // The walk climbs through dropped ancestors until it reaches a kept one or passes the root.
    while (p >= 0 && tableIndex[static_cast<std::size_t>(p)] < 0)
      p = skeleton.joints[static_cast<std::size_t>(p)].parent;
    parents.push_back(p < 0 ? -1 : tableIndex[static_cast<std::size_t>(p)]);
  }
  return parents;
}

std::optional<Failure> convertBvh(Input& input, const bvh::Skeleton& skeleton,
                                  const Conversion& conversion, BvhForm form,
                                  const TableOutput& out, std::span<CaptureObserver* const> byFrame,
                                  std::span<CaptureObserver* const> bySegment) {
  FilePtr file;
  // A fresh stream from the input's start; the header is parsed again only to reach the first
  // MOTION value.
  if (auto failure = input.reopen(file)) return failure;
  bvh::Tokens tokens(std::move(file));
  // Only a malformed header is caught here; the new header is not compared with `skeleton`.
  if (std::holds_alternative<bvh::Malformed>(bvh::readHeader(tokens)))
    return Failure{Failure::Kind::cantRead, input.name(), 0,
                   "the input changed between two readings"};
  const Fit& fit = conversion.fit;
  const Counts table = fit.table;
  const std::size_t joints = skeleton.joints.size();
  // The joint's table segment, or -1 when the fit drops it.
  std::vector<int> tableSegment(joints, -1);
  std::vector<std::size_t> kept;
  for (std::size_t j = 0; j < joints; ++j) {
    if (!fit.keeps(static_cast<std::int16_t>(j))) continue;
    tableSegment[j] = static_cast<int>(kept.size());
    kept.push_back(j);
  }
  // The table in memory, segment-major as it is written: the file gives it
  // frame by frame.
  const auto frames = static_cast<std::size_t>(std::max<int>(table.frames, 0));
  std::vector<std::int16_t> stored(kept.size() * frames * 6);
  std::vector<std::uint8_t> wrapped(kept.size() * frames);  // per joint-frame, for the page
  std::vector<double> values(skeleton.channels);
  std::vector<std::array<double, 6>> poses(joints);
  Poser poser(skeleton);
  long next = 0;  // the table's next frame
  for (long f = 0; f < skeleton.frames; ++f) {
    const long line = tokens.line();
    for (double& value : values) {
      std::string_view word;
      const std::optional<double> number = tokens.nextNumber(word);
      // The first reading checked the form; a value beyond a double's range
      // shows only here.
      if (!number)
        return malformed(input, {tokens.line(), "expected a number, found '" +
                                                    std::string(word.substr(0, 40)) + "'"});
      value = *number;
    }
    // How many table frames take source frame f. Without a step, each source frame is table frame
    // f, taken once.
    long times = 1;
    if (fit.step) {
      times = 0;
      while (next + times < table.frames && fit.sourceFrame(next + times) == f) ++times;
    }
    // A frame that no table frame takes has had its values read, which keeps the cursor aligned,
    // but it is not posed.
    if (times == 0) continue;
    // Every joint is posed, because a kept joint's world pose goes through its dropped ancestors.
    poser.pose(values.data(), form, poses);
    for (const std::size_t j : kept) {
      const auto s = static_cast<std::int16_t>(tableSegment[j]);
      std::array<std::int16_t, 6> fixed{};
      LineNotes notes;
      notes.tokens = 6;
      notes.source = poses[j].data();
      for (int c = 0; c < 6; ++c) {
        const std::optional<std::int64_t> whole =
            fixedWhole(poses[j][static_cast<std::size_t>(c)], bva::scaleOf(c), conversion.rounding);
        // A value with no whole fixed-point form stops the conversion before anything is written.
        if (!whole) {
          char text[64];
          std::snprintf(text, sizeof text, "%g", poses[j][static_cast<std::size_t>(c)]);
          return Failure{Failure::Kind::overflow, input.name(), 0,
                         std::string("value ") + text + " of joint " + skeleton.joints[j].name +
                             ", frame " + std::to_string(f) + ", " + bva::channelName(c) +
                             " is beyond the arithmetic of the conversion",
                         line};
        }
        // The low 16 bits are kept, and a mismatch marks the channel as wrapped: 40000 is stored
        // as -25536 with bit c set.
        const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(*whole));
        fixed[static_cast<std::size_t>(c)] = value;
        if (*whole != value) notes.wrapped |= 1u << c;
      }
      for (long t = 0; t < times; ++t) {
        const long frame = fit.step ? next + t : f;
        // Segment-major cell: segment s, frame `frame`, six values at cell * 6.
        const std::size_t cell =
            static_cast<std::size_t>(s) * frames + static_cast<std::size_t>(frame);
        std::copy(fixed.begin(), fixed.end(), stored.begin() + static_cast<long>(cell * 6));
        wrapped[cell] = static_cast<std::uint8_t>(notes.wrapped);
        for (CaptureObserver* observer : byFrame)
          observer->dataLine(s, static_cast<std::int16_t>(frame), {}, line, fixed, notes);
      }
    }
    next += times;
  }
  // The table, segment by segment.
  for (CaptureObserver* observer : bySegment) observer->start(table);
  for (std::size_t s = 0; s < kept.size(); ++s) {
    // The first segment opens the table through the form; each later one closes the previous block
    // and opens the next.
    out.table.write(s == 0 ? out.form.opening(out.clip, table) : "},\n{\n");
    const std::string header = "Segment: " + skeleton.joints[kept[s]].name + "\n";
    for (CaptureObserver* observer : bySegment)
      observer->blockHeader(static_cast<std::int16_t>(s), 0, header, 0, true);
    for (std::size_t f = 0; f < frames; ++f) {
      std::array<std::int16_t, 6> fixed;
      std::copy_n(stored.begin() + static_cast<long>((s * frames + f) * 6), 6, fixed.begin());
      for (CaptureObserver* observer : bySegment)
        observer->dataLine(static_cast<std::int16_t>(s), static_cast<std::int16_t>(f), {}, 0, fixed,
                           LineNotes{6, wrapped[s * frames + f], 0, 0, -1, nullptr});
      // Lines are formatted straight into space reserved in each file, then committed up to the
      // ends that formatLines returns.
      const LineEnds ends =
          formatLines(fixed, out.table.reserve(kMaxTableLine), out.check.reserve(kMaxCheckLine));
      out.table.commit(ends.table);
      out.check.commit(ends.check);
    }
    // The table is closed after the last segment; with no kept joint, neither opening nor closing
    // is written.
    if (s + 1 == kept.size()) out.table.write("}};\n");
    // Write errors are checked after each segment, so a failing file stops the run at the end of
    // that segment.
    for (const OutFile* file : {&out.table, &out.check})
      if (file->failed()) return Failure{Failure::Kind::cantWrite, file->name(), file->error(), ""};
  }
  return std::nullopt;
}

}  // namespace bvafix
