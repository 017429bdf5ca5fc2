#pragma once
// A store row: subsidiary number and name, store number, code and name, and the client
// identifier the feed uses for the store.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <string>

#include "grid/control_grid.h"

namespace norvo {

// The hidden template row of the "Inventories" page, whose controls give every row its layout.
struct TClientIDTemplate {
  QFrame* Panel8 = nullptr;
  QLabel* lblSbsNo = nullptr;
  QLabel* lblSbsName = nullptr;
  QLabel* lblStoreNo = nullptr;
  QLabel* lblStoreCode = nullptr;
  QLabel* lblStoreName = nullptr;
  QLineEdit* edtClientID = nullptr;
  QPushButton* btnPreview = nullptr;
};

class TClientIDPanel : public TControlPanel {
 public:
  TClientIDPanel(TControlGrid* AGrid, const TClientIDTemplate& ATemplate, const std::string& ASbsNo,
                 const std::string& ASbsName, const std::string& AStoreNo, const std::string& AStoreCode,
                 const std::string& AStoreName);

  // The key of the store in a feed's ClientIDs: subsidiary number "." store number.
  std::string StoreKey() const;

  QLabel* lblSbsNo;
  QLabel* lblSbsName;
  QLabel* lblStoreNo;
  QLabel* lblStoreCode;
  QLabel* lblStoreName;
  QLineEdit* edtClientID;
  QPushButton* btnPreview;
};

}  // namespace norvo
