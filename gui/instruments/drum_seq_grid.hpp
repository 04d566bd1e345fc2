// The step sequencer's grid: one row per shown voice, led by a button that plays the voice,
// then the 16 cells of the page shown. On narrow windows the voice button sits above its cells.
#pragma once

#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QPushButton;

namespace sv {
struct DsqPattern;
struct DsqStep;
} // namespace sv

namespace sv::gui {

// One step: painted with its states (on, beat, selected, locked, uncertain, playing) and a shade
// that follows the velocity; its accessible name is "{voice} step {i} on/off".
class DsqCell final : public QAbstractButton {
    Q_OBJECT
  public:
    explicit DsqCell(QWidget* parent);
    void setStep(const DsqStep* s, bool beat, bool selected, bool playing);
    bool isOn() const { return on_; }
    bool isBeat() const { return beat_; }
    bool isSelected() const { return selected_; }
    bool isLocked() const { return locked_; }
    bool isUncertain() const { return uncertain_; }
    bool isPlaying() const { return playing_; }
    double shade() const { return shade_; }
    QSize sizeHint() const override { return {24, 24}; }
    std::function<void()> onToggle, onEdit;

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

  private:
    bool on_ = false, beat_ = false, selected_ = false, locked_ = false, uncertain_ = false, playing_ = false;
    double shade_ = 0;
};

class DsqGrid final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int CELLS = 16;
    explicit DsqGrid(QWidget* parent = nullptr);

    // Shows `voices` of the pattern, page `page`, the selection and the playing column.
    void showPattern(const DsqPattern& p, const std::vector<std::string>& voices, int page,
                     const std::string& selKey, int selStep, int playing);
    int rowCount() const { return static_cast<int>(voices_.size()); }
    const std::string& rowVoice(int r) const { return voices_[static_cast<size_t>(r)]; }
    QPushButton* rowButton(int r) const { return buttons_[static_cast<size_t>(r)]; }
    DsqCell* cell(int r, int c) const { return cells_[static_cast<size_t>(r * CELLS + c)]; }
    // Whether rows stack the voice button above the cells (narrow windows).
    bool stacked() const { return stacked_; }

    std::function<void(const std::string&key, int step)> onToggle, onEdit;
    std::function<void(const std::string& key)> onVoice;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent*) override;

  private:
    void rebuild(const std::vector<std::string>& voices);
    int labelWidth() const;
    bool stackedAt(int w) const;
    void place();
    std::vector<std::string> voices_;
    std::vector<QPushButton*> buttons_;
    std::vector<DsqCell*> cells_;
    int page_ = 0;
    bool stacked_ = false;
};

} // namespace sv::gui
