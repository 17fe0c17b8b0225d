#pragma once

#include <QPushButton>

/// A push button whose four corners are cut off (bevelled) by xRadius across and yRadius down.
class CornerButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(qreal xRadius READ xRadius WRITE setXRadius)
    Q_PROPERTY(qreal yRadius READ yRadius WRITE setYRadius)

public:
    explicit CornerButton(QWidget* parent = nullptr);

    qreal xRadius() const { return xRadius_; }
    void setXRadius(qreal radius);
    qreal yRadius() const { return yRadius_; }
    void setYRadius(qreal radius);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QPolygonF outline() const;
    void drawCaption(QPainter& painter) const;

    qreal xRadius_ = 10;
    qreal yRadius_ = 6;
};
