/*
 * Lays out a window with fixed pixel positions and carries its texts to and from TCardIssuer. The
 * constructor builds the controls through the Place helpers, connects the five buttons and then
 * sets the caption; showing the window fills in the dates. Fields() gathers the controls into a
 * TIssuerFields for reading and writing, and after a read SetFields() puts the changed copy back.
 * Steps that convert texts or times run inside RunShowingErrors. The window does not open the port
 * by itself: that takes a press of the open button.
 */
#include "issuertest/Form1.h"

#include <QDateEdit>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimeEdit>

#include "gui/MessageBoxes.h"

namespace {

// The window was designed at an outer size of 285 x 240 with the classic
// frame (4-pixel borders, 19-pixel title bar); Qt sizes the client area, and
// the window manager adds its own frame around it.
constexpr int kClientWidth = 285 - 2 * 4;
// 240 less the title bar and both borders leaves 213; the width leaves 277 in the same way.
constexpr int kClientHeight = 240 - 19 - 2 * 4;

QFont WindowFont() {
  QFont font;
  // MS Sans Serif 8 where it exists; the Chinese labels need a font with
  // the glyphs.
  font.setFamilies({QStringLiteral("MS Sans Serif"),
                    QStringLiteral("WenQuanYi Micro Hei")});
  // Set in pixels, not points, so the text keeps its size against the pixel positions below; 8
  // points at 96 dpi are 10.7 pixels, hence 11.
  font.setPixelSize(11);
  return font;
}

// Returns the control in its own type, so a caller can create, place and keep it in one
// expression. The parent passed to the control's constructor owns it.
template <typename TControl>
TControl* Place(TControl* control, const char* name, int left, int top,
                int width, int height) {
  control->setObjectName(QString::fromLatin1(name));
  control->setGeometry(left, top, width, height);
  return control;
}

QLabel* PlaceLabel(QWidget* parent, const char* name, const QString& text,
                   int left, int top, int width, int height) {
  auto* label = Place(new QLabel(text, parent), name, left, top, width, height);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

QLineEdit* PlaceEdit(QWidget* parent, const char* name, const QString& text,
                     int top) {
  return Place(new QLineEdit(text, parent), name, 88, top, 173, 24);
}

QDateEdit* PlaceDatePicker(QWidget* parent, const char* name, int top) {
  // Left 88 plus width 96 ends at 184, where PlaceTimePicker starts, so the two pickers of a row
  // join without overlapping.
  auto* picker = Place(new QDateEdit(parent), name, 88, top, 96, 24);
  picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  picker->setCalendarPopup(true);
  return picker;
}

QTimeEdit* PlaceTimePicker(QWidget* parent, const char* name, int top) {
  auto* picker = Place(new QTimeEdit(parent), name, 184, top, 78, 24);
  picker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  // FormShow sets the dates alone, so both times of day stay at 14:35:00 until the user or a card
  // read changes them.
  picker->setTime(QTime(14, 35));
  return picker;
}

QPushButton* PlaceButton(QWidget* parent, const char* name, const QString& text,
                         int left, int width) {
  return Place(new QPushButton(text, parent), name, left, 176, width, 25);
}

QString ToQt(const std::string& text) { return QString::fromStdString(text); }

// Carries the seconds along, although the card text ends at the minutes.
TDateTime Combine(const QDate& date, const QTime& time) {
  TDateTimeParts parts;
  parts.Year = date.year();
  parts.Month = date.month();
  parts.Day = date.day();
  parts.Hour = time.hour();
  parts.Minute = time.minute();
  parts.Second = time.second();
  return EncodeDateTime(parts);
}

QDate DateOf(TDateTime value) {
  const TDateTimeParts parts = DecodeDateTime(value);
  return QDate(parts.Year, parts.Month, parts.Day);
}

QTime TimeOf(TDateTime value) {
  const TDateTimeParts parts = DecodeDateTime(value);
  return QTime(parts.Hour, parts.Minute, parts.Second);
}

}  // namespace

// There is no layout manager, so the controls keep their positions when the window is resized.
// FIssuer is built before the body runs, which lets FormCreate read the caption at the end.
TForm1::TForm1(const std::string& iniFileName)
    : QWidget(nullptr,
              Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                  Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      FIssuer(iniFileName) {
  setObjectName(QStringLiteral("Form1"));
  setFont(WindowFont());
  resize(kClientWidth, kClientHeight);
  move(461, 309);

  Building = PlaceLabel(this, "Building", QStringLiteral("楼号"), 16, 8, 38, 20);
  Edit2 = PlaceEdit(this, "Edit2", QStringLiteral("008"), 8);
  Floor = PlaceLabel(this, "Floor", QStringLiteral("楼层"), 16, 32, 38, 20);
  Edit3 = PlaceEdit(this, "Edit3", QStringLiteral("001"), 32);
  Room = PlaceLabel(this, "Room", QStringLiteral("房号"), 16, 56, 38, 19);
  Edit1 = PlaceEdit(this, "Edit1", QStringLiteral("001"), 56);
  number = PlaceLabel(this, "number", QStringLiteral("卡号"), 16, 80, 36, 20);
  Edit4 = PlaceEdit(this, "Edit4", QStringLiteral("1"), 80);
  bdate = PlaceLabel(this, "bdate", QStringLiteral("开始时间"), 16, 104, 62, 20);
  DateTimePicker1 = PlaceDatePicker(this, "DateTimePicker1", 104);
  DateTimePicker3 = PlaceTimePicker(this, "DateTimePicker3", 104);
  edate = PlaceLabel(this, "edate", QStringLiteral("结束时间"), 16, 136, 62, 20);
  DateTimePicker2 = PlaceDatePicker(this, "DateTimePicker2", 136);
  DateTimePicker4 = PlaceTimePicker(this, "DateTimePicker4", 136);
  BOpenPort = PlaceButton(this, "BOpenPort", QStringLiteral("打开串口"), 16, 54);
  BRead = PlaceButton(this, "BRead", QStringLiteral("读卡"), 72, 46);
  BWrite = PlaceButton(this, "BWrite", QStringLiteral("写卡"), 120, 45);
  BCancel = PlaceButton(this, "BCancel", QStringLiteral("注销"), 168, 45);
  BClossPort =
      PlaceButton(this, "BClossPort", QStringLiteral("关闭串口"), 216, 55);

  connect(BOpenPort, &QPushButton::clicked, this, &TForm1::BOpenPortClick);
  connect(BRead, &QPushButton::clicked, this, &TForm1::BReadClick);
  connect(BWrite, &QPushButton::clicked, this, &TForm1::BWriteClick);
  connect(BCancel, &QPushButton::clicked, this, &TForm1::BCancelClick);
  connect(BClossPort, &QPushButton::clicked, this, &TForm1::BClossPortClick);

  FormCreate();
}

void TForm1::FormCreate() { setWindowTitle(ToQt(FIssuer.Caption())); }

// Qt marks a show as spontaneous when the window system caused it; running FormShow then would
// overwrite dates the user has picked.
void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Not when the window comes back from the task bar.
  if (!event->spontaneous()) FormShow();
}

// Suggests a stay around today: shown on 10 May, the start becomes 9 May and the end 11 May. Now()
// is read once, so both dates come from the same day even at midnight.
void TForm1::FormShow() {
  const TDateTime now = Now();
  DateTimePicker1->setDate(DateOf(now - 1));
  DateTimePicker2->setDate(DateOf(now + 1));
}

// The numbers in the control names do not follow the fields: Edit2 is the building, Edit3 the
// floor and Edit1 the room; pickers 1 and 3 make the start, 2 and 4 the end. Texts are taken as
// typed, so a bad code first shows up in WriteCard.
TIssuerFields TForm1::Fields() const {
  TIssuerFields fields;
  fields.Building = Edit2->text().toStdString();
  fields.Floor = Edit3->text().toStdString();
  fields.Room = Edit1->text().toStdString();
  fields.CardNo = Edit4->text().toStdString();
  fields.Start = Combine(DateTimePicker1->date(), DateTimePicker3->time());
  fields.End = Combine(DateTimePicker2->date(), DateTimePicker4->time());
  return fields;
}

// Must mirror the mapping in Fields(), or a read would move values between controls.
void TForm1::SetFields(const TIssuerFields& fields) {
  Edit2->setText(ToQt(fields.Building));
  Edit3->setText(ToQt(fields.Floor));
  Edit1->setText(ToQt(fields.Room));
  Edit4->setText(ToQt(fields.CardNo));
  DateTimePicker1->setDate(DateOf(fields.Start));
  DateTimePicker3->setTime(TimeOf(fields.Start));
  DateTimePicker2->setDate(DateOf(fields.End));
  DateTimePicker4->setTime(TimeOf(fields.End));
}

void TForm1::ShowPlainMessage(const std::string& text) {
  ShowMessageBox(this, ApplicationTitle(), ToQt(text), QMessageBox::NoIcon);
}

void TForm1::BOpenPortClick() {
  RunShowingErrors(this, [this] {
    const std::string message = FIssuer.OpenPort();
    if (!message.empty()) ShowPlainMessage(message);
  });
}

void TForm1::BClossPortClick() { FIssuer.ClosePort(); }

// The message comes first, whatever the code, and the filling follows once it is shown. It starts
// from the current contents, so what ShowCardIn leaves alone stays: code 7 changes the card number
// and keeps the rest.
void TForm1::BReadClick() {
  const TCardRead read = FIssuer.ReadCard();
  ShowPlainMessage(TCardIssuer::ReadCardMessage(read.Code));
  RunShowingErrors(this, [this, &read] {
    TIssuerFields fields = Fields();
    // A card time that does not convert stops the filling; what was filled
    // before it still shows.
    try {
      TCardIssuer::ShowCardIn(read, fields);
    } catch (...) {
      // If the end time is the one that fails, the codes, card number and start are already new
      // and the end pickers keep their values. The rethrow still brings the error to
      // RunShowingErrors.
      SetFields(fields);
      throw;
    }
    SetFields(fields);
  });
}

// Fields() is called inside the lambda too, so an error while gathering the values is handled like
// one from WriteCard.
void TForm1::BWriteClick() {
  RunShowingErrors(this,
                   [this] { ShowPlainMessage(FIssuer.WriteCard(Fields())); });
}

// Leaves the controls untouched, so the same values can be written again after the erase.
void TForm1::BCancelClick() { ShowPlainMessage(FIssuer.CancelCard()); }
