/*
 * Builds attribute rows and moves values between them and an attribute config list.
 * BuildAttributeTemplate makes a hidden frame whose size and child geometry each
 * TFeedAttributePanel copies when it is built, and AddAttributeRow names a new row and hands it to
 * the grid. ShowAttributeRows fills the rows from the list and clears their edit flags; the signal
 * handlers set Touched and AliasTyped as the user edits. ApplyAttributeRows later writes back only
 * the touched rows, and TouchedAliasEdits and AliasWithoutOrderRow let a caller check those rows
 * before that.
 */
#include "grid/feed_attribute_panel.h"

#include <climits>

#include "connector/config_model.h"
#include "foundation/string_utils.h"

namespace norvo {

// A QSpinBox clamps setValue to its range, so the full int range keeps any stored order unchanged
// when it is shown.
void SetOrderRange(QSpinBox* ASpin) { ASpin->setRange(INT_MIN, INT_MAX); }

TAttributeTemplate BuildAttributeTemplate(TControlGrid* AGrid) {
  TAttributeTemplate t{};
  // The template stands on the grid's container but is never added as a row; only its geometry is
  // read.
  t.pnlAttribute = new QFrame(AGrid->Container());
  t.pnlAttribute->setObjectName("pnlAttribute");
  t.pnlAttribute->setGeometry(0, 0, 494, 27);
  t.lblAttributeName = new QLabel("Attribute", t.pnlAttribute);
  t.lblAttributeName->setObjectName("lblAttributeName");
  t.lblAttributeName->setGeometry(4, 4, 138, 19);
  t.edtAttributeAlias = new QLineEdit(t.pnlAttribute);
  t.edtAttributeAlias->setObjectName("edtAttributeAlias");
  t.edtAttributeAlias->setGeometry(148, 2, 121, 23);
  t.spnAttributeOrder = new QSpinBox(t.pnlAttribute);
  t.spnAttributeOrder->setObjectName("spnAttributeOrder");
  SetOrderRange(t.spnAttributeOrder);
  t.spnAttributeOrder->setGeometry(275, 2, 90, 23);  // room for an order of any size
  t.btnSubResource = new QPushButton("Subresource", t.pnlAttribute);
  t.btnSubResource->setObjectName("btnSubResource");
  t.btnSubResource->setGeometry(371, 1, 100, 25);
  // Kept hidden, since it only serves as a measure for the real rows.
  t.pnlAttribute->setVisible(false);
  return t;
}

TFeedAttributePanel::TFeedAttributePanel(TControlGrid* AOwner, IAttributePanelTemplate& ATemplate)
    : TControlPanel(AOwner->Container()) {
  setObjectName("TFeedAttributePanel");
  // Each child takes the template's geometry, so moving a template control moves it in every row.
  // No button is built here, so btn stays nullptr.
  resize(ATemplate.GetTemplatePanel()->size());
  lbl = new QLabel(this);
  lbl->setObjectName("lbl");
  lbl->setGeometry(ATemplate.GetNameLabel()->geometry());
  edit = new QLineEdit(this);
  edit->setObjectName("edit");
  edit->setGeometry(ATemplate.GetAliasEdit()->geometry());
  spin = new QSpinBox(this);
  spin->setObjectName("spin");
  SetOrderRange(spin);
  spin->setGeometry(ATemplate.GetOrderSpin()->geometry());
  // textEdited fires only on user input, not on setText, so filling a row never marks it.
  QObject::connect(edit, &QLineEdit::textEdited, this, [this] {
    Touched = true;
    AliasTyped = true;
  });
  // valueChanged also fires on setValue; the focus test keeps programmatic fills from counting as
  // edits.
  QObject::connect(spin, &QSpinBox::valueChanged, this, [this] {
    if (spin->hasFocus()) Touched = true;
  });
}

}  // namespace norvo

namespace norvo {

// For each touched row, finds the first list entry whose name CompareAttributeNames matches. Order
// 0 deletes a found entry, and a nonzero order updates it or adds one. For example, order 3 with
// no entry calls Add(name, alias, 3).
bool ApplyAttributeRows(TControlGrid& AGrid, TAttributeConfigList& AList, bool AKeepEdited) {
  bool changed = false;
  for (int i = 0; i < AGrid.PanelCount(); ++i) {
    // Every panel in the grid must be a TFeedAttributePanel, because the cast is not checked.
    auto* row = static_cast<TFeedAttributePanel*>(AGrid.GetPanel(i));
    if (!row->Touched) continue;
    const std::string name = row->lbl->text().toStdString();
    int found = -1;
    for (int a = 0; a < AList.Count(); ++a) {
      if (CompareAttributeNames(AList[a].AttributeName, name) == 0) {
        found = a;
        break;
      }
    }
    const std::string alias = Trim(row->edit->text().toStdString());
    const int order = row->spin->value();
    if (order == 0) {
      if (found >= 0) AList.Delete(found);
    } else if (found >= 0) {
      AList[found].AttributeAlias = alias;
      AList[found].AttributeOrder = order;
    } else {
      AList.Add(name, alias, order);
    }
    // With AKeepEdited the flags survive, so a later real apply carries the same rows again.
    if (!AKeepEdited) row->Touched = row->AliasTyped = false;
    changed = true;
  }
  return changed;
}

// Touched also covers rows whose only change was the order, in grid order.
std::vector<QLineEdit*> TouchedAliasEdits(TControlGrid& AGrid) {
  std::vector<QLineEdit*> edits;
  for (int i = 0; i < AGrid.PanelCount(); ++i) {
    auto* row = static_cast<TFeedAttributePanel*>(AGrid.GetPanel(i));
    if (row->Touched) edits.push_back(row->edit);
  }
  return edits;
}

TFeedAttributePanel* AliasWithoutOrderRow(TControlGrid& AGrid) {
  for (int i = 0; i < AGrid.PanelCount(); ++i) {
    auto* row = static_cast<TFeedAttributePanel*>(AGrid.GetPanel(i));
    // The alias counts only after trimming, so a row of spaces is not reported.
    if (row->AliasTyped && row->spin->value() == 0 && !Trim(row->edit->text().toStdString()).empty()) return row;
  }
  return nullptr;
}

// Clearing first leaves rows whose attribute is missing from the list at an empty alias and 0.
void ShowAttributeRows(TControlGrid& AGrid, const TAttributeConfigList& AList) {
  for (int i = 0; i < AGrid.PanelCount(); ++i) {
    auto* row = static_cast<TFeedAttributePanel*>(AGrid.GetPanel(i));
    row->edit->clear();
    row->spin->setValue(0);
  }
  for (const auto& attribute : AList) {
    for (int i = 0; i < AGrid.PanelCount(); ++i) {
      auto* row = static_cast<TFeedAttributePanel*>(AGrid.GetPanel(i));
      // Exact text comparison; only the first row with the name is filled.
      if (row->lbl->text().toStdString() == attribute->AttributeName) {
        row->edit->setText(QString::fromStdString(attribute->AttributeAlias));
        row->spin->setValue(attribute->AttributeOrder);
        break;
      }
    }
  }
  for (int i = 0; i < AGrid.PanelCount(); ++i) {
    auto* row = static_cast<TFeedAttributePanel*>(AGrid.GetPanel(i));
    // The reset comes after the fill, so nothing set above counts as an edit.
    row->Touched = row->AliasTyped = false;
  }
}

TFeedAttributePanel* AddAttributeRow(TControlGrid& AGrid, IAttributePanelTemplate& ATemplate, const std::string& AName) {
  // Parented to the grid's container; AddPanel then places it under the last row.
  auto* row = new TFeedAttributePanel(&AGrid, ATemplate);
  row->lbl->setText(QString::fromStdString(AName));
  AGrid.AddPanel(row);
  return row;
}

}  // namespace norvo
