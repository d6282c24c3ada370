#pragma once

#include "core/clock.h"

#include <QString>

class AppLocalizations;
class SpeedTestResult;
class SpeedTestSample;

// The texts the speed test shows of its values and results.

// A speed with one decimal and the unit: "80.0 Mbps".
QString speedTestMbps(double value, const AppLocalizations& t);
// The figures of a result in two lines, or its error text alone; peaks are not shown.
QString speedTestSummaryLine(const SpeedTestSample& sample, const AppLocalizations& t);
// "YYYY-MM-DD HH:MM" in local time.
QString speedTestTimestamp(Clock::WallTime time);
// The server a result was measured on: its label, or its address when the label is empty.
QString speedTestServerName(const SpeedTestResult& result);
