/*
 * Turns issue records into rows of display text, held in memory for Qt's table view. SetFilter
 * starts over with the first page, and the view then pulls later ones through canFetchMore and
 * fetchMore. Both paths read with ReadNextPage and store with Append, which moves the cursor the
 * next read starts from. FAtEnd ends the fetching after a short page or a failed read.
 */
#include "gui/IssueRecordModel.h"

#include "records/IssueRecordText.h"

namespace {

QStringList ToQt(const std::vector<std::string>& texts) {
  QStringList list;
  for (const std::string& text : texts) list << QString::fromStdString(text);
  return list;
}

}  // namespace

TIssueRecordModel::TIssueRecordModel(TIssueRecordReader* reader,
                                     QObject* parent)
    : QAbstractTableModel(parent),
      FReader(reader),
      FHeadings(ToQt(IssueRecordHeadings())) {}

void TIssueRecordModel::SetFilter(const TIssueRecordFilter& filter) {
  beginResetModel();
  FFilter = filter;
  // The rows must go before the read: ReadNextPage takes an empty FRows as the sign to start
  // without a cursor.
  FRows.clear();
  FCursor = {};
  FAtEnd = false;
  try {
    Append(ReadNextPage());
  } catch (...) {
    // Stops the view from fetching after a failed first page. The reset must be closed before the
    // error leaves, or the view would stay in the middle of it.
    FAtEnd = true;
    endResetModel();
    throw;
  }
  endResetModel();
}

std::vector<TIssueRecord> TIssueRecordModel::ReadNextPage() const {
  return FReader->Page(FFilter, FRows.isEmpty() ? nullptr : &FCursor,
                       kRowsPerPage);
}

void TIssueRecordModel::Append(const std::vector<TIssueRecord>& page) {
  for (const TIssueRecord& record : page)
    FRows.push_back(ToQt(IssueRecordCells(record)));
  if (!page.empty()) FCursor = CursorAfter(page.back());
  // A page of 200 leaves FAtEnd false even when it was the last; the next read then comes back
  // empty and fetchMore sets it.
  FAtEnd = page.size() < static_cast<std::size_t>(kRowsPerPage);
}

int TIssueRecordModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : FRows.size();
}

int TIssueRecordModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : FHeadings.size();
}

QVariant TIssueRecordModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() ||
      index.row() >= FRows.size())
    return {};
  return FRows[index.row()].value(index.column());
}

QVariant TIssueRecordModel::headerData(int section, Qt::Orientation orientation,
                                       int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Horizontal) return FHeadings.value(section);
  return section + 1;
}

bool TIssueRecordModel::canFetchMore(const QModelIndex& parent) const {
  return !parent.isValid() && !FAtEnd;
}

void TIssueRecordModel::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent)) return;
  try {
    // Read first, announce after: the view never sees rows half added.
    const std::vector<TIssueRecord> page = ReadNextPage();
    if (page.empty()) {
      FAtEnd = true;
      return;
    }
    const int before = FRows.size();
    // Qt wants the first and last new row, both inclusive: with 200 rows held and a page of 50,
    // that is 200 to 249. An empty page has no such range, hence the return above.
    beginInsertRows(QModelIndex(), before,
                    before + static_cast<int>(page.size()) - 1);
    Append(page);
    endInsertRows();
  } catch (const EIssueRecordError& error) {
    FAtEnd = true;
    emit ReadFailed(QString::fromUtf8(error.what()));
  }
}
