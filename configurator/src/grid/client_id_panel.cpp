/*
 * Builds one store row by copying the hidden template row's layout onto fresh controls filled with
 * the store's values.
 */
#include "grid/client_id_panel.h"

#include "ui/visual_utils.h"
#include "foundation/string_utils.h"

namespace norvo {
namespace {

// The copy takes the template control's object name and geometry; the two name labels also carry
// their text as a tooltip.
QLabel* CopyLabel(QWidget* row, const QLabel* from, const std::string& text, bool hint) {
  auto* label = new QLabel(QStr(text), row);
  label->setObjectName(from->objectName());
  label->setGeometry(from->geometry());
  if (hint) label->setToolTip(QStr(text));
  return label;
}

}  // namespace

TClientIDPanel::TClientIDPanel(TControlGrid* AGrid, const TClientIDTemplate& T, const std::string& ASbsNo,
                               const std::string& ASbsName, const std::string& AStoreNo,
                               const std::string& AStoreCode, const std::string& AStoreName)
    : TControlPanel(AGrid->Container()) {
  // The row starts as a child of the grid's container and takes the template row's size.
  setObjectName("TClientIDPanel");
  resize(T.Panel8->size());
  lblSbsNo = CopyLabel(this, T.lblSbsNo, ASbsNo, false);
  lblSbsName = CopyLabel(this, T.lblSbsName, ASbsName, true);
  lblStoreNo = CopyLabel(this, T.lblStoreNo, AStoreNo, false);
  lblStoreCode = CopyLabel(this, T.lblStoreCode, AStoreCode, false);
  lblStoreName = CopyLabel(this, T.lblStoreName, AStoreName, true);
  edtClientID = new QLineEdit(this);
  edtClientID->setObjectName("edtClientID");
  edtClientID->setGeometry(T.edtClientID->geometry());
  edtClientID->setToolTip("Enter the client ID provided to you by Norvo");
  btnPreview = new QPushButton(T.btnPreview->text(), this);
  btnPreview->setObjectName("btnPreview");
  btnPreview->setGeometry(T.btnPreview->geometry());
}

// Both numbers are trimmed before joining: labels " 1 " and "7" give "1.7".
std::string TClientIDPanel::StoreKey() const {
  return Trim(StdStr(lblSbsNo->text())) + "." + Trim(StdStr(lblStoreNo->text()));
}

}  // namespace norvo
