#pragma once
// The inventory preview: the quantities of one store in a small modal window.
#include <QDialog>
#include <QTableView>

#include "forms/inventory_model.h"

namespace norvo {

class TfrmPreview : public QDialog {
 public:
  explicit TfrmPreview(QWidget* AOwner);
  ~TfrmPreview() override;

  // Reads the store's inventory on the shared session (taken and released here) and shows it
  // modally; a store without rows gets a message instead. Raises what the query raised. False when
  // the user cancelled the query in the wait box.
  bool Execute(int ASbsNo, int AStoreNo);

  // Rows fetched per batch as the grid scrolls.
  int BatchSize = 500;

  QTableView* DBGrid1;
  TInventoryModel* DataSource1 = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* AEvent) override;
  void keyReleaseEvent(QKeyEvent* AEvent) override;

 private:
  void FormKeyUp(QKeyEvent* AEvent);
};

}  // namespace norvo
