#include "ui/range_spin_box.h"

#include <algorithm>
#include <limits>

namespace norvo {

TRangeSpinBox::TRangeSpinBox(int AUsableMinimum, int AUsableMaximum, QWidget* AParent)
    : QSpinBox(AParent), usableMinimum_(AUsableMinimum), usableMaximum_(AUsableMaximum) {
  setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

void TRangeSpinBox::stepBy(int ASteps) {
  // A step from outside the range lands on its nearer end.
  const long long next = static_cast<long long>(value()) + ASteps;
  setValue(static_cast<int>(std::clamp<long long>(next, usableMinimum_, usableMaximum_)));
  selectAll();
}

QAbstractSpinBox::StepEnabled TRangeSpinBox::stepEnabled() const {
  StepEnabled enabled = StepNone;
  if (value() < usableMaximum_) enabled |= StepUpEnabled;
  if (value() > usableMinimum_) enabled |= StepDownEnabled;
  return enabled;
}

}  // namespace norvo
