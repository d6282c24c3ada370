#pragma once

class QWidget;

// A section of the account and settings tabs: its title, a gap of 8 and its card. The block takes
// both.
QWidget* sectionBlock(QWidget* header, QWidget* card);
