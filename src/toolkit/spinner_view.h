#pragma once

#include <QWidget>

class Spinner;

// A spinner centred in whatever room it is given: the body of a page that is still loading.
class SpinnerView : public QWidget {
    Q_OBJECT

public:
    explicit SpinnerView(QWidget* parent = nullptr);

    Spinner* spinner() const { return _spinner; }

private:
    Spinner* _spinner;
};
