#include "bvh/bvh_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>

namespace bvafix {

namespace {

using Matrix = std::array<std::array<double, 3>, 3>;

// m = m * R, R the rotation by `degrees` about axis 0 (X), 1 (Y) or 2 (Z),
// acting on column vectors: only the two columns it turns change.
void rotateBy(Matrix& m, int axis, double degrees) {
  const double r = degrees * (std::numbers::pi / 180.0);
  const double c = std::cos(r), s = std::sin(r);
  // The columns that turn, in the order that makes R [[c, -s], [s, c]] on
  // them: Y, Z for X; Z, X for Y; X, Y for Z.
  static constexpr std::size_t kFirst[] = {1, 2, 0}, kSecond[] = {2, 0, 1};
  const std::size_t a = kFirst[axis], b = kSecond[axis];
  for (auto& row : m) {
    const double x = row[a], y = row[b];
    row[a] = c * x + s * y;
    row[b] = -s * x + c * y;
  }
}

constexpr double kDegrees = 180.0 / std::numbers::pi;

// The angles x, y, z (degrees) with R = Rz(z) * Rx(x) * Ry(y), the order of
// the BVA columns. R[2][1] is sin x; where cos x vanishes only z + y (or
// z - y) is fixed, and y = 0 is taken.
std::array<double, 3> eulerZxy(const Matrix& m) {
  const double sx = std::clamp(m[2][1], -1.0, 1.0);
  const double x = std::asin(sx);
  if (std::fabs(sx) < 1 - 1e-12)
    return {x * kDegrees, std::atan2(-m[2][0], m[2][2]) * kDegrees,
            std::atan2(-m[0][1], m[1][1]) * kDegrees};
  return {x * kDegrees, 0.0, std::atan2(m[1][0], m[0][0]) * kDegrees};
}

// The axes of a joint's rotation order ("ZXY"), as indices, with any axis
// it lacks after them in X, Y, Z order: a rotation composed through dropped
// joints needs all three.
std::array<int, 3> fullOrder(const std::string& order) {
  std::array<int, 3> axes{};
  std::size_t n = 0;
  for (const char c : order + "XYZ") {
    const int axis = c - 'X';
    if (std::find(axes.begin(), axes.begin() + static_cast<long>(n), axis) ==
        axes.begin() + static_cast<long>(n))
      axes[n++] = axis;
    if (n == 3) break;
  }
  return axes;
}

// The angles (degrees, by axis X, Y, Z) with R = R_i(a) R_j(b) R_k(c) for
// the order (i, j, k). With s the sign of the order as a permutation,
// R[i][k] = s sin b; away from sin b = +-1, R[j][k] and R[k][k] give a, and
// R[i][j] and R[i][i] give c. At +-1 only a + c (or a - c) is fixed: c = 0
// is taken, and a is the angle of R R_j(b)^-1 about i.
std::array<double, 3> eulerIn(const Matrix& m, const std::array<int, 3>& order) {
  const auto [i, j, k] = order;
  const double s = (j - i + 3) % 3 == 1 ? 1.0 : -1.0;
  const auto at = [&m](int r, int c) {
    return m[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
  };
  const double sb = std::clamp(s * at(i, k), -1.0, 1.0);
  const double b = std::asin(sb);
  double a = 0, c = 0;
  if (std::fabs(sb) < 1 - 1e-12) {
    a = std::atan2(-s * at(j, k), at(k, k));
    c = std::atan2(-s * at(i, j), at(i, i));
  } else {
    Matrix turned = m;
    rotateBy(turned, j, -b * kDegrees);
    const int p = (i + 1) % 3, q = (i + 2) % 3;
    a = std::atan2(turned[static_cast<std::size_t>(q)][static_cast<std::size_t>(p)],
                   turned[static_cast<std::size_t>(p)][static_cast<std::size_t>(p)]);
  }
  std::array<double, 3> byAxis{};
  byAxis[static_cast<std::size_t>(i)] = a * kDegrees;
  byAxis[static_cast<std::size_t>(j)] = b * kDegrees;
  byAxis[static_cast<std::size_t>(k)] = c * kDegrees;
  return byAxis;
}

Failure malformed(const std::string& input, const bvh::Malformed& m) {
  return {Failure::Kind::malformed, input, 0, m.what, m.line};
}

// The joints' world or local poses of one frame, from its channel values.
class Poser {
 public:
  explicit Poser(const bvh::Skeleton& skeleton)
      : skeleton_(skeleton),
        hasPosition_(skeleton.joints.size()),
        rotations_(skeleton.joints.size()),
        positions_(skeleton.joints.size()) {
    for (std::size_t j = 0; j < skeleton.joints.size(); ++j)
      hasPosition_[j] = skeleton.joints[j].hasPosition();
  }

  // With its own channels, a kept joint whose parent is not kept holds its
  // transform relative to its nearest kept ancestor (or the capture's frame),
  // composed through the joints between: its chain, from the top.
  void composeChains(const Fit& fit) {
    chains_.clear();
    for (std::size_t j = 0; j < skeleton_.joints.size(); ++j) {
      if (!fit.keeps(static_cast<std::int16_t>(j))) continue;
      std::vector<std::size_t> chain = {j};
      for (int p = skeleton_.joints[j].parent; p >= 0 && !fit.keeps(static_cast<std::int16_t>(p));
           p = skeleton_.joints[static_cast<std::size_t>(p)].parent)
        chain.push_back(static_cast<std::size_t>(p));
      if (chain.size() == 1) continue;
      std::reverse(chain.begin(), chain.end());
      chains_.push_back({j, std::move(chain), fullOrder(skeleton_.joints[j].rotationOrder())});
    }
  }

  // Stores in `out` the six source values of every joint of the frame.
  //
  // Performance-critical: it runs for every joint of every frame kept.
  // Measure a change with bench/measure.sh (instructions per joint-frame).
  void pose(const double* values, RowForm form,
            std::vector<std::array<double, layout::kChannels>>& out) {
    static constexpr Matrix kIdentity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    const bool local = form == RowForm::local;
    const double* v = values;
    for (std::size_t j = 0; j < skeleton_.joints.size(); ++j) {
      const bvh::Joint& joint = skeleton_.joints[j];
      std::array<double, 3> translation = hasPosition_[j] ? std::array<double, 3>{} : joint.offset;
      std::array<double, 3> angles{};  // by axis, for the local form
      // The world rotation is the parent's times the joint's rotations in
      // their order, the first outermost: each applied to the columns it
      // turns (rotateBy), not as a whole matrix product.
      Matrix& world = rotations_[j];
      const Matrix& parent =
          joint.parent < 0 ? kIdentity : rotations_[static_cast<std::size_t>(joint.parent)];
      // With its own channels, the joint's own rotation is kept only for the
      // chains that run through it.
      const bool chained = local && !chains_.empty();
      world = local ? kIdentity : parent;
      for (const bvh::Channel channel : joint.channels) {
        const double value = *v++;
        const int axis = static_cast<int>(channel) % 3;
        if (channel <= bvh::Channel::zPosition) {
          translation[static_cast<std::size_t>(axis)] = value;
        } else {
          angles[static_cast<std::size_t>(axis)] = value;
          if (!local || chained) rotateBy(world, axis, value);
        }
      }
      if (local) {
        out[j] = {translation[0], translation[1], translation[2], angles[0], angles[1], angles[2]};
        if (chained) positions_[j] = translation;
        continue;
      }
      std::array<double, 3>& at = positions_[j];
      if (joint.parent < 0) {
        at = translation;
      } else {
        const auto p = static_cast<std::size_t>(joint.parent);
        for (int i = 0; i < 3; ++i)
          at[static_cast<std::size_t>(i)] =
              positions_[p][static_cast<std::size_t>(i)] + parent[i][0] * translation[0] +
              parent[i][1] * translation[1] + parent[i][2] * translation[2];
      }
      const std::array<double, 3> euler = eulerZxy(world);
      out[j] = {at[0], at[1], at[2], euler[0], euler[1], euler[2]};
    }
    if (local) compose(out);
  }

 private:
  // The kept joints' transforms through their chains, in place of their own.
  void compose(std::vector<std::array<double, layout::kChannels>>& out) const {
    static constexpr Matrix kIdentity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    for (const Chain& chain : chains_) {
      Matrix rotation = kIdentity;
      std::array<double, 3> at{};
      for (const std::size_t joint : chain.joints) {
        const std::array<double, 3>& t = positions_[joint];
        for (std::size_t r = 0; r < 3; ++r)
          at[r] += rotation[r][0] * t[0] + rotation[r][1] * t[1] + rotation[r][2] * t[2];
        Matrix next{};
        const Matrix& own = rotations_[joint];
        for (std::size_t r = 0; r < 3; ++r)
          for (std::size_t c = 0; c < 3; ++c)
            next[r][c] = rotation[r][0] * own[0][c] + rotation[r][1] * own[1][c] +
                         rotation[r][2] * own[2][c];
        rotation = next;
      }
      const std::array<double, 3> angles = eulerIn(rotation, chain.order);
      out[chain.joint] = {at[0], at[1], at[2], angles[0], angles[1], angles[2]};
    }
  }

  struct Chain {
    std::size_t joint;                // kept
    std::vector<std::size_t> joints;  // from below its nearest kept ancestor down to it
    std::array<int, 3> order;         // the axes its angles are taken in
  };

  const bvh::Skeleton& skeleton_;
  std::vector<Chain> chains_;
  std::vector<bool> hasPosition_;
  std::vector<Matrix> rotations_;
  std::vector<std::array<double, 3>> positions_;
};

}  // namespace

bool looksLikeBvh(std::string_view head) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  if (head.starts_with("\xef\xbb\xbf")) head.remove_prefix(3);  // a UTF-8 byte order mark
  while (!head.empty() && kSpace.find(head.front()) != std::string_view::npos)
    head.remove_prefix(1);
  if (!head.starts_with("HIERARCHY")) return false;
  head.remove_prefix(9);
  return head.empty() || kSpace.find(head.front()) != std::string_view::npos;
}

Counted BvhReader::readHeader(Warnings& /*warnings*/, bool /*wantNames*/) {
  Counted counted;
  name_ = input_.name();
  tokens_ = std::make_unique<bvh::Tokens>(input_.takeFirst());
  auto header = bvh::readHeader(*tokens_);
  if (tokens_->failed()) {
    counted.failure = Failure{Failure::Kind::cantRead, name_, tokens_->error(), ""};
    return counted;
  }
  if (const auto* m = std::get_if<bvh::Malformed>(&header)) {
    counted.failure = malformed(name_, *m);
    return counted;
  }
  skeleton_ = std::move(std::get<bvh::Skeleton>(header));
  headerLine_ = tokens_->line();
  counted.counts = {static_cast<std::int16_t>(skeleton_.joints.size()),
                    static_cast<std::int16_t>(skeleton_.frames)};
  counted.sawHeader = true;
  counted.token = std::to_string(skeleton_.frames);
  counted.frameTime = skeleton_.frameTime;
  for (const bvh::Joint& joint : skeleton_.joints) counted.names.push_back(joint.name);
  return counted;
}

std::vector<int> keptParents(const bvh::Skeleton& skeleton, const Fit& fit) {
  std::vector<int> tableIndex(skeleton.joints.size(), -1);
  int next = 0;
  for (std::size_t j = 0; j < skeleton.joints.size(); ++j)
    if (fit.keeps(static_cast<std::int16_t>(j))) tableIndex[j] = next++;
  // Each joint's nearest kept ancestor, from its parent's: a parent comes
  // before its children, so one pass finds them all.
  std::vector<int> keptAncestor(skeleton.joints.size(), -1);
  std::vector<int> parents;
  for (std::size_t j = 0; j < skeleton.joints.size(); ++j) {
    const int p = skeleton.joints[j].parent;
    if (p >= 0) {
      const auto up = static_cast<std::size_t>(p);
      keptAncestor[j] = tableIndex[up] >= 0 ? tableIndex[up] : keptAncestor[up];
    }
    if (tableIndex[j] >= 0) parents.push_back(keptAncestor[j]);
  }
  return parents;
}

std::optional<Failure> BvhReader::readAhead(const Conversion& conversion,
                                            std::span<CaptureObserver* const> observers,
                                            Warnings& warnings) {
  bvh::Tokens& tokens = *tokens_;
  const Fit& fit = conversion.fit;
  const Counts table = fit.table;
  const std::size_t joints = skeleton_.joints.size();
  std::vector<int> tableSegment(joints, -1);
  std::vector<std::size_t> kept;
  for (std::size_t j = 0; j < joints; ++j) {
    if (!fit.keeps(static_cast<std::int16_t>(j))) continue;
    tableSegment[j] = static_cast<int>(kept.size());
    kept.push_back(j);
  }
  // The table in memory, frame by frame as the file gives it: it grows only
  // as the values arrive, so a header that promises more than the file holds
  // costs nothing.
  stored_.clear();
  wrapped_.clear();
  // Room for the whole table at once when the file is large enough to hold
  // its values (each a digit and a separator at least); otherwise it grows
  // as they come, and the file ends first.
  const auto cells = static_cast<long long>(kept.size()) * std::max<int>(table.frames, 0);
  if (const auto size = tokens.fileSize();
      size && *size >= 2LL * skeleton_.frames * static_cast<long long>(skeleton_.channels)) {
    stored_.reserve(static_cast<std::size_t>(cells) * layout::kChannels);
    wrapped_.reserve(static_cast<std::size_t>(cells));
  }
  std::vector<std::int16_t> frameRows(kept.size() * layout::kChannels);
  std::vector<std::uint8_t> frameWrapped(kept.size());
  std::vector<double> values(skeleton_.channels);
  std::vector<std::array<double, layout::kChannels>> poses(joints);
  Poser poser(skeleton_);
  if (form_ == RowForm::local) poser.composeChains(fit);
  // --in-place: the root (the first joint) held on the ground plane, and
  // every joint whose translation is in the capture's frame moved with it:
  // all of them in the world form, those with no kept ancestor with their
  // own channels.
  std::optional<RootTravel> travel;
  std::vector<std::size_t> moved;
  if (conversion.inPlace) {
    travel.emplace(*conversion.inPlace, skeleton_.frames);
    const std::vector<int> parents = keptParents(skeleton_, fit);
    for (std::size_t s = 0; s < kept.size(); ++s)
      if (form_ == RowForm::world || parents[s] < 0) moved.push_back(kept[s]);
  }
  // Those that want the source values see the rows now, with the warnings
  // of wrapped values; the rest see the stored table as it is written.
  ClipStart clip;
  clip.table = table;
  clip.frameTime = skeleton_.frameTime;
  std::vector<CaptureObserver*> now;
  for (CaptureObserver* observer : observers) {
    if (!observer->wantsSourceValues()) continue;
    observer->start(clip);
    now.push_back(observer);
  }
  WrappedWarnings wrappedWarnings(warnings);
  now.push_back(&wrappedWarnings);
  const LineObservers byLine(now);
  long next = 0;      // the table's next frame
  long lastLine = 0;  // of the last value read
  for (long f = 0; f < skeleton_.frames; ++f) {
    bvh::Tokens::NumberLines lines;
    std::string_view stop;
    const std::size_t read = tokens.readNumbers(values.data(), values.size(), lines, stop);
    if (read > 0) lastLine = lines.last;
    if (read < values.size()) return frameCutShort(f, read, stop, lastLine);
    const long line = lines.first;
    long times = 1;  // how often the table takes this frame (--fps: none to several)
    if (fit.resampled()) {
      times = 0;
      while (next + times < table.frames && fit.sourceFrame(next + times) == f) ++times;
    }
    if (times == 0) continue;
    poser.pose(values.data(), form_, poses);
    if (travel) {
      travel->root(f, poses[0].data());
      for (const std::size_t j : moved) travel->hold(f, poses[j].data());
    }
    for (const std::size_t j : kept) {
      const auto s = static_cast<std::int16_t>(tableSegment[j]);
      Row d;
      d.segment = s;
      d.number = line;
      d.notes.tokens = 6;
      d.notes.source = poses[j].data();
      const int beyond = toFixedRow(poses[j].data(), conversion.rounding, d.values, d.notes.wrapped,
                                    Vectors::best, conversion.translationScale);
      if (beyond >= 0) [[unlikely]]
        return beyondArithmetic(j, f, beyond, poses[j][static_cast<std::size_t>(beyond)], line);
      std::copy(d.values.begin(), d.values.end(),
                frameRows.begin() + static_cast<long>(s) * layout::kChannels);
      frameWrapped[static_cast<std::size_t>(s)] = static_cast<std::uint8_t>(d.notes.wrapped);
      for (long t = 0; t < times; ++t) {
        d.frame = static_cast<std::int16_t>(fit.resampled() ? next + t : f);
        byLine.row(d);
      }
    }
    for (long t = 0; t < times; ++t) {
      stored_.insert(stored_.end(), frameRows.begin(), frameRows.end());
      wrapped_.insert(wrapped_.end(), frameWrapped.begin(), frameWrapped.end());
    }
    next += times;
  }
  auto failure = readRest(warnings);
  tokens_.reset();
  return failure;
}

Failure BvhReader::frameCutShort(long frame, std::size_t read, std::string_view stop,
                                 long lastLine) const {
  if (tokens_->failed()) return {Failure::Kind::cantRead, name_, tokens_->error(), ""};
  if (!stop.empty())
    return malformed(name_, {tokens_->line(),
                             "expected a number, found '" + std::string(stop.substr(0, 40)) + "'"});
  const long needed = skeleton_.frames * static_cast<long>(skeleton_.channels);
  const long seen = frame * static_cast<long>(skeleton_.channels) + static_cast<long>(read);
  return malformed(name_, {seen > 0 ? lastLine : headerLine_,
                           "expected " + std::to_string(needed) +
                               " values (Frames: " + std::to_string(skeleton_.frames) + " times " +
                               std::to_string(skeleton_.channels) + " channels), found " +
                               std::to_string(seen)});
}

Failure BvhReader::beyondArithmetic(std::size_t joint, long frame, int channel, double value,
                                    long line) const {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  return {Failure::Kind::overflow, name_, 0,
          std::string("value ") + text + " of joint " + skeleton_.joints[joint].name + ", frame " +
              std::to_string(frame) + ", " + layout::channelName(channel) +
              " is beyond the arithmetic of the conversion",
          line};
}

std::optional<Failure> BvhReader::readRest(Warnings& warnings) {
  // Anything after the last frame: more numbers are warned, a word that is
  // not one is malformed.
  bvh::Tokens& tokens = *tokens_;
  const bvh::Tokens::NumberScan rest = tokens.scanNumbers(0);
  if (tokens.failed()) return Failure{Failure::Kind::cantRead, name_, tokens.error(), ""};
  if (rest.bad)
    return malformed(name_,
                     {rest.badLine, "expected a number, found '" + rest.bad->substr(0, 40) + "'"});
  if (rest.count > 0)
    warnings.once(WarningKind::extraValues,
                  std::to_string(rest.count) + " value" + (rest.count == 1 ? "" : "s") +
                      " after the last frame, from line " + std::to_string(rest.lineOfExtra) +
                      " on: they are not converted",
                  rest.lineOfExtra);
  return std::nullopt;
}

std::optional<Failure> BvhReader::convert(const Conversion& conversion, TableWriter& writer,
                                          std::span<CaptureObserver* const> observers,
                                          Warnings& /*warnings*/, const Threading& /*threading*/) {
  const Fit& fit = conversion.fit;
  const Counts table = fit.table;
  const auto frames = static_cast<std::size_t>(std::max<int>(table.frames, 0));
  std::vector<std::size_t> kept;
  for (std::size_t j = 0; j < skeleton_.joints.size(); ++j)
    if (fit.keeps(static_cast<std::int16_t>(j))) kept.push_back(j);
  ClipStart clip;
  clip.table = table;
  clip.frameTime = skeleton_.frameTime;
  clip.parents = keptParents(skeleton_, fit);
  if (form_ == RowForm::local) {
    std::vector<std::string> orders;
    for (const std::size_t j : kept) {
      const bvh::Joint& joint = skeleton_.joints[j];
      // A joint composed through dropped ones has all three axes.
      const bool composed =
          joint.parent >= 0 ? !fit.keeps(static_cast<std::int16_t>(joint.parent)) : false;
      if (!composed) {
        orders.push_back(joint.rotationOrder());
        continue;
      }
      std::string order;
      for (const int axis : fullOrder(joint.rotationOrder()))
        order.push_back(static_cast<char>('X' + axis));
      orders.push_back(order);
    }
    clip.rotationOrders = std::move(orders);
  }
  std::vector<CaptureObserver*> later;
  for (CaptureObserver* observer : observers) {
    if (observer->wantsSourceValues()) continue;  // saw the rows as they were read
    observer->start(clip);
    later.push_back(observer);
  }
  const LineObservers byLine(later);
  for (std::size_t s = 0; s < kept.size(); ++s) {
    const auto segment = static_cast<std::int16_t>(s);
    writer.beginSegment(segment);
    SegmentStart start;
    start.segment = segment;
    start.name = skeleton_.joints[kept[s]].name;
    start.frameTime = skeleton_.frameTime;
    for (CaptureObserver* observer : later) observer->segment(start);
    for (std::size_t f = 0; f < frames; ++f) {
      Row d;
      d.segment = segment;
      d.frame = static_cast<std::int16_t>(f);
      const std::size_t cell = f * kept.size() + s;
      std::copy_n(stored_.begin() + static_cast<long>(cell * layout::kChannels), layout::kChannels,
                  d.values.begin());
      d.notes.tokens = layout::kChannels;
      d.notes.wrapped = wrapped_[cell];
      writer.writeRow(d, 1, byLine);
    }
    writer.endSegment(segment);
    if (auto lost = writer.writeFailure()) return lost;
  }
  return std::nullopt;
}

}  // namespace bvafix
