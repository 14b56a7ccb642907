/*
 * Shows the stored card issue records in a table that can be filtered by room and date and
 * exported to CSV. ShowIssueRecordForm opens the reader and hands it to the form, which owns it
 * and lends it to the table model. A query counts the matches first and then gives the filter to
 * the model, which loads rows as the table is scrolled; an export takes its filter back from the
 * model. Read errors end in a message box, whether they come from a query, an export or the
 * model's own later loading.
 */
#include "gui/IssueRecordForm.h"


#include <QCheckBox>
#include <QDate>
#include <QDateEdit>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "base/SysOption.h"
#include "base/Text.h"
#include "records/IssueRecordCsv.h"
#include "gui/IssueRecordModel.h"
#include "records/PmsRoomReader.h"
#include "store/StoreChoice.h"
#include "gui/MessageBoxes.h"

namespace {

const QString kCaption = QStringLiteral("提示");

// Takes UTF-8 text, the form in which the exceptions and the model's signal handler deliver it.
void ShowFailure(QWidget* parent, const std::string& text) {
  ShowMessageBox(parent, kCaption, QString::fromStdString(text),
                 QMessageBox::Critical);
}

QDateEdit* NewDateEdit(QWidget* parent, const char* name, const QDate& date) {
  auto* edit = new QDateEdit(date, parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  edit->setCalendarPopup(true);
  return edit;
}

}  // namespace

// Takes over the reader. The order inside matters: controls and model first, then the connections,
// and the first query last.
TIssueRecordForm::TIssueRecordForm(std::unique_ptr<TIssueRecordReader> reader,
                                   QWidget* parent)
    : QDialog(parent), FReader(std::move(reader)) {
  setObjectName(QStringLiteral("IssueRecordForm"));
  setWindowTitle(QStringLiteral("发卡记录"));

  RoomTxt = new QLineEdit(this);
  RoomTxt->setObjectName(QStringLiteral("RoomTxt"));
  RoomTxt->setPlaceholderText(QStringLiteral("全部房间"));
  DateChk = new QCheckBox(QStringLiteral("发卡日期"), this);
  DateChk->setObjectName(QStringLiteral("DateChk"));
  const QDate today = QDate::currentDate();
  // Counting back 30 days from 31 March gives 1 March. Both dates are only suggestions until
  // DateChk is ticked.
  FromDate = NewDateEdit(this, "FromDate", today.addDays(-30));
  ToDate = NewDateEdit(this, "ToDate", today);
  QueryBtn = new QPushButton(QStringLiteral("查询"), this);
  QueryBtn->setObjectName(QStringLiteral("QueryBtn"));
  QueryBtn->setDefault(true);
  ExportBtn = new QPushButton(QStringLiteral("导出CSV"), this);
  ExportBtn->setObjectName(QStringLiteral("ExportBtn"));
  CountLbl = new QLabel(this);
  CountLbl->setObjectName(QStringLiteral("CountLbl"));

  // The model gets a bare pointer and does not own the reader, so FReader must not be replaced
  // while the model is in use.
  FModel = new TIssueRecordModel(FReader.get(), this);
  RecordGrid = new QTableView(this);
  RecordGrid->setObjectName(QStringLiteral("RecordGrid"));
  RecordGrid->setModel(FModel);
  RecordGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  RecordGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  RecordGrid->horizontalHeader()->setStretchLastSection(true);
  // Each column as wide as the rows loaded so far need, so that a clerk
  // reads a whole card number and guest name; again as pages come in.
  const auto fitColumns = [this] { RecordGrid->resizeColumnsToContents(); };
  // A new query resets the model and a further page inserts rows, so both signals are needed to
  // keep the widths right. They are connected before the first query so that its rows are fitted
  // too.
  connect(FModel, &QAbstractItemModel::modelReset, this, fitColumns);
  connect(FModel, &QAbstractItemModel::rowsInserted, this, fitColumns);

  auto* filters = new QHBoxLayout;
  filters->addWidget(new QLabel(QStringLiteral("房号"), this));
  filters->addWidget(RoomTxt);
  filters->addWidget(DateChk);
  filters->addWidget(FromDate);
  filters->addWidget(new QLabel(QStringLiteral("至"), this));
  filters->addWidget(ToDate);
  filters->addWidget(QueryBtn);
  filters->addStretch();
  filters->addWidget(ExportBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(filters);
  // Records are off by default: an empty window must not look like a
  // hotel that issued no cards.
  if (SysOption && !SysOption->SaveDoorlockRecord) {
    auto* off = new QLabel(
        QStringLiteral("发卡记录未开启：Option.ini 中 [DoorlockOption] "
                       "SaveDoorlockRecord=1 并重启后才记录新发的卡"),
        this);
    off->setObjectName(QStringLiteral("RecordsOffLbl"));
    layout->addWidget(off);
  }
  layout->addWidget(RecordGrid);
  layout->addWidget(CountLbl);
  resize(960, 560);

  connect(QueryBtn, &QPushButton::clicked, this,
          &TIssueRecordForm::QueryBtnClick);
  connect(ExportBtn, &QPushButton::clicked, this,
          &TIssueRecordForm::ExportBtnClick);
  connect(RoomTxt, &QLineEdit::returnPressed, this,
          &TIssueRecordForm::QueryBtnClick);
  // Pages fetched during scrolling are read outside QueryBtnClick and its try block, so the model
  // reports their failure by this signal.
  connect(FModel, &TIssueRecordModel::ReadFailed, this,
          [this](const QString& message) {
            ShowFailure(this, message.toStdString());
          });

  // The window opens already filled with the unfiltered records. This has to stay last, as it uses
  // the edits, the model, the count label and the connections above.
  QueryBtnClick();
}

// Defined here, where TIssueRecordReader is a complete type, as the unique_ptr needs in order to
// delete it.
TIssueRecordForm::~TIssueRecordForm() = default;

// Reads the controls as they stand now, which may differ from the filter the table is showing.
// With DateChk off both dates stay empty, whatever the date edits display; with it on, 5 March
// 2024 becomes "2024-03-05".
TIssueRecordFilter TIssueRecordForm::CurrentFilter() const {
  TIssueRecordFilter filter;
  filter.Room = TrimBlanksAndControls(RoomTxt->text().toStdString());
  if (DateChk->isChecked()) {
    filter.FromDate = FromDate->date().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    filter.ToDate = ToDate->date().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
  }
  return filter;
}

void TIssueRecordForm::QueryBtnClick() {
  try {
    // Inside the try, so that an EIssueRecordError from normalising is reported like a failed
    // read.
    const TIssueRecordFilter filter = NormalisedFilter(CurrentFilter());
    // Two short queries, each done before the next: the count and the
    // first page. Later pages come as the table is scrolled.
    const long long total = FReader->Count(filter);
    // Reached only after the count succeeded. If Count throws, the model keeps its earlier filter
    // and rows, and only the count label is emptied, so no old total stands beside a failed query.
    FModel->SetFilter(filter);
    CountLbl->setText(QStringLiteral("共 %1 条记录").arg(total));
  } catch (const EIssueRecordError& error) {
    CountLbl->clear();
    ShowFailure(this, error.what());
  }
}

void TIssueRecordForm::ExportBtnClick() {
  const QString path = QFileDialog::getSaveFileName(
      this, QStringLiteral("导出CSV"), QStringLiteral("发卡记录.csv"),
      QStringLiteral("CSV 文件 (*.csv)"));
  // An empty path means the operator cancelled the file dialog.
  if (!path.isEmpty()) ExportTo(path);
}

void TIssueRecordForm::ExportTo(const QString& path) {
  try {
    // The rows of the filter the table shows, not what is typed since.
    const long long written = WriteIssueRecordsCsvFile(
        *FReader, FModel->Filter(), path.toStdString());
    // The number comes from the writer, not from the count label, so it can differ from the label
    // if records were added since the query.
    ShowMessageBox(this, kCaption,
                   QStringLiteral("已导出 %1 条记录到 %2").arg(written).arg(path),
                   QMessageBox::Information);
  } catch (const EIssueRecordError& error) {
    ShowFailure(this, error.what());
  }
}

void ShowIssueRecordForm(QWidget* parent, const TAppFolders& folders) {
  std::unique_ptr<TIssueRecordReader> reader;
  try {
    // Opening and wrapping share one try, so a failure in either shows one message over the parent
    // and no record window appears.
    reader = WithPmsRoomNumbers(OpenIssueRecordReader(folders), folders);
  } catch (const EIssueRecordError& error) {
    ShowFailure(parent, error.what());
    return;
  }
  // The form holds the reader from here on; both go when this function returns after the modal
  // loop.
  TIssueRecordForm form(std::move(reader), parent);
  form.exec();
}
