// The header, left to right: brand, group and tab bars, "Instrument", "Vol", "Stop all", full
// screen, "⚙ Options" and the save status. It wraps onto a second row on narrow windows.
#pragma once

#include <QWidget>
#include <map>
#include <vector>
#include <string>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSlider;
class QVBoxLayout;

namespace sv::gui {

class TabStrip;

class Header final : public QWidget {
    Q_OBJECT
public:
    explicit Header(QWidget* parent = nullptr);

    TabStrip* tabs() const { return tabs_; }
    QWidget* groupBar() const { return groupBar_; }
    QPushButton* groupButton(const std::string& group) const;
    // Rebuilds the group buttons (only groups that have tabs).
    void setGroups(const std::vector<std::pair<std::string, QString>>& groups);
    void setActiveGroup(const std::string& group);

    QComboBox* instrument() const { return inst_; }
    // Puts the real instrument list in place of the empty one the header starts with.
    void setInstrumentBox(QComboBox* box);
    QSlider* volume() const { return vol_; }
    QPushButton* stopAll() const { return stop_; }
    QPushButton* fullScreen() const { return full_; }
    QPushButton* options() const { return options_; }
    QLabel* saveStatus() const { return save_; }
    // Shows the full-screen state on the button (text stays "⛶", title and pressed state change).
    void showFullScreenState(bool on);
    // Below this width the controls move to a second row.
    static constexpr int ONE_ROW_MIN_WIDTH = 1100;
    // Below this width "Instrument" and "Vol" leave their controls (which keep them as tooltips).
    static constexpr int CAPTIONS_MIN_WIDTH = 560;
    // Below this width the brand gives its room to the tab bar (the window title still names it).
    static constexpr int BRAND_MIN_WIDTH = 480;
    bool isOneRow() const { return oneRow_; }

signals:
    void groupPressed(const std::string& group);

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void arrange(bool oneRow);
    void fitHeight();
    void paintFullScreenIcon();
    QHBoxLayout* row1_;
    QVBoxLayout* outer_;
    QLabel* brand_;
    QWidget* groupBar_;
    std::map<std::string, QPushButton*> groupButtons_;
    TabStrip* tabs_;
    QWidget* controls_;
    QComboBox* inst_;
    QSlider* vol_;
    QPushButton* stop_;
    QPushButton* full_;
    QPushButton* options_;
    QLabel* save_;
    std::vector<QLabel*> captions_;
    bool oneRow_ = false;
    bool arranged_ = false;
};

} // namespace sv::gui
