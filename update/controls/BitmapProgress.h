// The progress bar of the main window: a row of tile pictures on the skin's
// background colour, one tile more for every 1/28 of the range.
#pragma once

#include <QImage>
#include <QProgressBar>
#include <QSize>
#include <cstdint>

// What the bar asks of the window it belongs to.
class CProgressOwner {
public:
    // The owner's window is the active (foreground) window.
    virtual bool IsForeground() const = 0;

protected:
    ~CProgressOwner() = default;
};

class CBitmapProgress : public QProgressBar {
    Q_OBJECT

public:
    static constexpr int PROGRESS_TILES = 28;

    explicit CBitmapProgress(QWidget* parent = nullptr);
    ~CBitmapProgress() override;

    // The window whose foreground state decides the background fill. Without
    // an owner the bar counts as in the foreground.
    void SetOwner(CProgressOwner* pOwner);

    // Range and position as a progress control keeps them: the position is
    // kept within the range. SetPos repaints before it returns.
    void SetRange(int lower, int upper);
    void SetPos(int pos);
    int GetPos() const { return value(); }
    void GetRange(int& lower, int& upper) const;

    // What the bar shows: its painting goes here and is then copied to the
    // screen, so that what it drew last stays until it draws over it. It has
    // the bar's device pixels and device-pixel ratio.
    const QImage& Surface() const { return m_surface; }
    bool IsBackDrawn() const { return m_bBackDrawn != 0; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void PaintBar();
    void Click(QMouseEvent* event);

    QSize m_bmTile;
    QImage m_bitmapTile;
    QImage m_scaledTile; // the tile for the surface's ratio

    uint8_t m_bBackDrawn = 1;
    CProgressOwner* m_pOwner = nullptr; // not owned
    QImage m_surface;
};
