/*
 * Serves the rows of an open query to Qt item views as a flat table of strings. The constructor
 * takes the column names from the query's fields and loads a first batch. After that the view
 * calls canFetchMore and fetchMore as it nears the end, and each call reads up to batchSize_ rows
 * and advances the query. Rows are kept as display texts, so data only looks them up.
 */
#include "forms/inventory_model.h"

namespace norvo {

TInventoryModel::TInventoryModel(std::unique_ptr<TNorvoDataset> AQuery, int ABatchSize, QObject* AParent)
    : QAbstractTableModel(AParent), query_(std::move(AQuery)), batchSize_(ABatchSize > 0 ? ABatchSize : 500) {
  for (int i = 0; i < query_->FieldCount(); ++i) columns_ << QString::fromStdString(query_->Fields(i).FieldName());
  fetchMore(QModelIndex());
}

TInventoryModel::~TInventoryModel() = default;

int TInventoryModel::rowCount(const QModelIndex& AParent) const {
  return AParent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TInventoryModel::columnCount(const QModelIndex& AParent) const { return AParent.isValid() ? 0 : columns_.size(); }

QVariant TInventoryModel::data(const QModelIndex& AIndex, int ARole) const {
  if (!AIndex.isValid() || AIndex.row() >= rowCount() || AIndex.column() >= columnCount()) return {};
  if (ARole == Qt::DisplayRole) return rows_[static_cast<std::size_t>(AIndex.row())][AIndex.column()];
  if (ARole == Qt::TextAlignmentRole) {
    // Quantities line up on the right; identifiers and codes (texts of digits too) on the left.
    const QString& text = rows_[static_cast<std::size_t>(AIndex.row())][AIndex.column()];
    bool number = false;
    // Example: 0012 parses as a number, but it is right-aligned only in a column whose name ends
    // in qty, such as OnHandQty.
    text.toDouble(&number);
    const bool quantity = number && columns_[AIndex.column()].endsWith("qty", Qt::CaseInsensitive);
    return QVariant::fromValue(quantity ? (Qt::AlignRight | Qt::AlignVCenter) : (Qt::AlignLeft | Qt::AlignVCenter));
  }
  return {};
}

QVariant TInventoryModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const {
  if (ARole != Qt::DisplayRole) return {};
  if (AOrientation == Qt::Horizontal) return ASection < columns_.size() ? columns_[ASection] : QVariant();
  // Vertical headers number the rows from 1.
  return ASection + 1;
}

bool TInventoryModel::canFetchMore(const QModelIndex& AParent) const { return !AParent.isValid() && !query_->Eof(); }

void TInventoryModel::fetchMore(const QModelIndex& AParent) {
  if (AParent.isValid() || query_->Eof()) return;
  std::vector<QStringList> batch;
  while (!query_->Eof() && static_cast<int>(batch.size()) < batchSize_) {
    QStringList row;
    for (int i = 0; i < query_->FieldCount(); ++i) row << QString::fromStdString(query_->Fields(i).AsString());
    batch.push_back(std::move(row));
    query_->Next();
  }
  // With no rows read, the range passed to beginInsertRows would end before it starts, so nothing
  // is inserted.
  if (batch.empty()) return;
  const int first = rowCount();
  // The whole batch is read before the insert begins, so views see a single insertion for each
  // batch.
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(batch.size()) - 1);
  for (auto& row : batch) rows_.push_back(std::move(row));
  endInsertRows();
}

}  // namespace norvo
