#pragma once
// A spin edit for a number with a usable range that shows and keeps any whole number: what a file
// holds or the user types outside the range stays as it is (nothing is clamped), so that the
// step that saves it can refuse it naming the range. The arrows and the Up and Down keys move
// only within the range.
#include <QSpinBox>

namespace norvo {

class TRangeSpinBox : public QSpinBox {
 public:
  TRangeSpinBox(int AUsableMinimum, int AUsableMaximum, QWidget* AParent = nullptr);

  int UsableMinimum() const { return usableMinimum_; }
  int UsableMaximum() const { return usableMaximum_; }

  void stepBy(int ASteps) override;

 protected:
  StepEnabled stepEnabled() const override;

 private:
  int usableMinimum_;
  int usableMaximum_;
};

}  // namespace norvo
