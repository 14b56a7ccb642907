// The records window "发卡记录": the cards issued, newest first, filtered by
// room and issue date, loaded page by page, and exported as CSV. The reading
// and the CSV live in the toolkit-free IssueRecordReader and IssueRecordCsv;
// this is only their form. Main thread only; owns its reader.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "base/AppPaths.h"
#include "store/IssueRecordReader.h"

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class TIssueRecordModel;

class TIssueRecordForm : public QDialog {
  Q_OBJECT

 public:
  explicit TIssueRecordForm(std::unique_ptr<TIssueRecordReader> reader,
                            QWidget* parent = nullptr);
  ~TIssueRecordForm() override;

  // Writes the rows of the current filter to path; the export button asks
  // for the path first. Shows the outcome in a message box.
  void ExportTo(const QString& path);

 private:
  void QueryBtnClick();
  void ExportBtnClick();
  TIssueRecordFilter CurrentFilter() const;

  QLineEdit* RoomTxt;
  QCheckBox* DateChk;
  QDateEdit* FromDate;
  QDateEdit* ToDate;
  QPushButton* QueryBtn;
  QPushButton* ExportBtn;
  QTableView* RecordGrid;
  QLabel* CountLbl;

  std::unique_ptr<TIssueRecordReader> FReader;
  TIssueRecordModel* FModel;
};

// Opens the records of the store that Option.ini in the folders chooses
// (Client.db in the state folder by default) in the window, modally; a store
// that cannot be read is reported in a message box instead.
void ShowIssueRecordForm(QWidget* parent, const TAppFolders& folders);
