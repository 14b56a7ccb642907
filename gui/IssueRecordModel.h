// The issue records as the records window's table sees them: loaded a page
// at a time as the view scrolls (Qt's fetchMore), so that a store of 100,000
// rows opens at once. Main thread only; the reader is not owned and must
// outlive the model.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <QVector>

#include "store/IssueRecordReader.h"

class TIssueRecordModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kRowsPerPage = 200;

  explicit TIssueRecordModel(TIssueRecordReader* reader,
                             QObject* parent = nullptr);

  // Shows the first page for the filter; throws EIssueRecordError, leaving
  // the table empty.
  void SetFilter(const TIssueRecordFilter& filter);
  const TIssueRecordFilter& Filter() const { return FFilter; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

 signals:
  // A later page could not be read (the table keeps what it has).
  void ReadFailed(const QString& message);

 private:
  std::vector<TIssueRecord> ReadNextPage() const;
  void Append(const std::vector<TIssueRecord>& page);

  TIssueRecordReader* FReader;
  TIssueRecordFilter FFilter;
  QStringList FHeadings;
  QVector<QStringList> FRows;
  TIssueRecordCursor FCursor;
  bool FAtEnd = true;
};
