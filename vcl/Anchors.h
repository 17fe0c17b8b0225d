#pragma once

#include <QObject>
#include <QRect>
#include <QSize>

#include <vector>

class QWidget;

/// Keeps child widgets at their designed distances from the edges of their parent that they
/// are anchored to, stretching them between opposite anchored edges, as the parent is resized.
class Anchors : public QObject {
public:
    enum Edge { Left = 1, Top = 2, Right = 4, Bottom = 8 };

    /// Watches parent; its present size counts as the designed size.
    explicit Anchors(QWidget* parent);

    /// Anchors child, at its present geometry, to the edges given (an OR of Edge).
    void anchor(QWidget* child, int edges);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Anchored {
        QWidget* child;
        QRect designed;
        int edges;
    };

    void layOut(QSize size) const;

    QSize designedSize_;
    std::vector<Anchored> anchored_;
};
