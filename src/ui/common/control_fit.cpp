#include "ui/common/control_fit.h"

#include <algorithm>

namespace qorv::ui {
namespace {

// The labels left of the fields, and the fields whose left edge follows them.
constexpr int kLabelColumn[] = {1033, 1034, 1035, 1037, 1036};
constexpr int kFieldsRightOfLabels[] = {1011, 1012, 1002, 1032};
constexpr int kRadioApplication = 1007;
constexpr int kRadioLibrary = 1006;
constexpr int kBuild = 1;

// A button that grows leftwards and the control left of it. A field gives
// way by narrowing; a picture (the link) by moving.
struct LeftGrowth {
  int button;
  int neighbour;
  bool neighbourMoves;
};
constexpr LeftGrowth kLeftGrowing[] = {{1004, 1011, false}, {1005, 1002, false}, {2, 1030, true}};
constexpr int kRightGrowing[] = {1026};
// A button right of a right-growing one: it keeps the template's gap to it
// and grows rightwards too.
struct RightFollower {
  int button;
  int leader;
};
constexpr RightFollower kRightFollowing[] = {{1046, 1026}};

int Need(const TextWidths& needs, int id) {
  const auto it = needs.find(id);
  return it == needs.end() ? 0 : it->second;
}

void WidenLabelColumn(ControlRects& rects, const TextWidths& needs) {
  int column = 0, need = 0;
  for (int id : kLabelColumn) {
    if (!rects.count(id)) continue;
    column = std::max(column, rects[id].width());
    need = std::max(need, Need(needs, id));
  }
  const int delta = need - column;
  if (delta <= 0) return;
  for (int id : kLabelColumn)
    if (rects.count(id)) rects[id].setWidth(column + delta);
  for (int id : kFieldsRightOfLabels)
    if (rects.count(id)) rects[id].setLeft(rects[id].left() + delta);
  if (rects.count(kRadioApplication)) rects[kRadioApplication].translate(delta, 0);
  if (rects.count(kRadioLibrary)) rects[kRadioLibrary].translate(delta, 0);
}

void FitRadios(ControlRects& rects, const TextWidths& needs, int buildGap) {
  if (!rects.count(kRadioApplication) || !rects.count(kRadioLibrary)) return;
  QRect& app = rects[kRadioApplication];
  QRect& lib = rects[kRadioLibrary];
  const int gap = lib.left() - (app.left() + app.width());
  const int needApp = Need(needs, kRadioApplication), needLib = Need(needs, kRadioLibrary);
  // The Build button on the right is the limit; the template's widths give
  // way to it before any text is cut.
  const int limit = rects.count(kBuild) ? rects[kBuild].left() - buildGap : lib.left() + lib.width();
  app.setWidth(std::max(app.width(), needApp));
  lib.moveLeft(std::max(lib.left(), app.left() + app.width() + gap));
  if (lib.left() + std::max(lib.width(), needLib) > limit) {
    app.setWidth(std::max(needApp, limit - needLib - gap - app.left()));
    lib.moveLeft(app.left() + app.width() + gap);
  }
  lib.setWidth(std::max(needLib, std::min(lib.width(), limit - lib.left())));
}

void GrowButtons(ControlRects& rects, const TextWidths& needs) {
  for (const LeftGrowth& g : kLeftGrowing) {
    if (!rects.count(g.button)) continue;
    QRect& button = rects[g.button];
    const int grow = Need(needs, g.button) - button.width();
    if (grow <= 0) continue;
    button.setLeft(button.left() - grow);
    if (!rects.count(g.neighbour)) continue;
    QRect& n = rects[g.neighbour];
    // The template's gap stays between the two.
    const int gap = std::max(0, button.left() + grow - (n.left() + n.width()));
    const int overlap = n.left() + n.width() + gap - button.left();
    if (overlap <= 0) continue;
    if (g.neighbourMoves)
      n.translate(-overlap, 0);
    else
      n.setWidth(std::max(1, n.width() - overlap));
  }
  for (int id : kRightGrowing) {
    if (!rects.count(id)) continue;
    rects[id].setWidth(std::max(rects[id].width(), Need(needs, id)));
  }
}

void FollowButtons(ControlRects& rects, const ControlRects& base, const TextWidths& needs) {
  for (const RightFollower& f : kRightFollowing) {
    if (!rects.count(f.button) || !rects.count(f.leader) || !base.count(f.button) || !base.count(f.leader)) continue;
    const QRect& was = base.at(f.leader);
    const int gap = base.at(f.button).left() - (was.left() + was.width());
    const QRect& leader = rects[f.leader];
    QRect& button = rects[f.button];
    button.moveLeft(std::max(button.left(), leader.left() + leader.width() + gap));
    button.setWidth(std::max(button.width(), Need(needs, f.button)));
  }
}

}  // namespace

ControlRects FitWizardTexts(const ControlRects& base, const TextWidths& needs) {
  ControlRects rects = base;
  // The template's gap between the Library choice and Build.
  const int buildGap = rects.count(kBuild) && rects.count(kRadioLibrary)
                           ? rects[kBuild].left() - (rects[kRadioLibrary].left() + rects[kRadioLibrary].width())
                           : 0;
  WidenLabelColumn(rects, needs);
  FitRadios(rects, needs, std::max(0, buildGap));
  GrowButtons(rects, needs);
  FollowButtons(rects, base, needs);
  return rects;
}

}  // namespace qorv::ui
