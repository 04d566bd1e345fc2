// The banner line under the header: start-up errors, safe start, crash notices and other messages.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace sv::gui {

struct BannerButton {
    QString english;
    std::function<void()> onClick;
    bool closes = false; // the banner hides after the click
};

class Banner final : public QWidget {
    Q_OBJECT
public:
    explicit Banner(QWidget* parent = nullptr);
    // Replaces what shows. kind names the message ("boot", "safe", "crash", ...).
    void showMessage(const QString& kind, const QString& text, std::vector<BannerButton> buttons);
    // Shows only when no message is showing (the crash notice never replaces one). Answers
    // whether it showed.
    bool showIfFree(const QString& kind, const QString& text, std::vector<BannerButton> buttons);
    void dismiss();
    QString kind() const { return kind_; }
    QString text() const;
    QPushButton* buttonFor(const QString& english) const;

signals:
    // The message was put away (its Dismiss button or dismiss()); not sent when replaced.
    void dismissed();

private:
    QLabel* text_;
    QString kind_;
};

} // namespace sv::gui
