#pragma once
// A table model over an open forward-only query: rows are fetched in batches as the view scrolls
// to them, so a store with a million items neither blocks the window nor fills the memory before
// the user looks at them.
#include <QAbstractTableModel>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "retailpro/norvo_connection.h"

namespace norvo {

class TInventoryModel : public QAbstractTableModel {
 public:
  // Takes the open query (standing on its first row) and reads its first batch.
  explicit TInventoryModel(std::unique_ptr<TNorvoDataset> AQuery, int ABatchSize = 500, QObject* AParent = nullptr);
  ~TInventoryModel() override;

  int rowCount(const QModelIndex& AParent = QModelIndex()) const override;
  int columnCount(const QModelIndex& AParent = QModelIndex()) const override;
  QVariant data(const QModelIndex& AIndex, int ARole = Qt::DisplayRole) const override;
  QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;
  bool canFetchMore(const QModelIndex& AParent) const override;
  void fetchMore(const QModelIndex& AParent) override;

 private:
  std::unique_ptr<TNorvoDataset> query_;
  int batchSize_;
  QStringList columns_;
  std::vector<QStringList> rows_;
};

}  // namespace norvo
