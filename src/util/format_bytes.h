#pragma once

#include <QString>

// A byte count as the usage statistics write it: "0 B" below one byte, else the value in B, KB,
// MB, GB or TB (steps of 1024, TB the largest) with two decimals below 10, one below 100 and none
// from 100 on: "5.00 B", "1.50 KB", "10.0 MB", "150 GB", "1024 TB".
QString formatBytes(qint64 bytes);
