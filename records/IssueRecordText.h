// How an issue record reads for people: the column headings and the text of
// each cell, the same in the records window and in the CSV export.
#pragma once

#include <string>
#include <vector>

#include "store/IssueRecordReader.h"

// 操作时间 first, then the other columns of T_IssueCardRecord.
const std::vector<std::string>& IssueRecordHeadings();
// Date-times as "yyyy-mm-dd hh:nn:ss" (text the store cannot read stays as
// stored), the copy flag as 是/否.
std::vector<std::string> IssueRecordCells(const TIssueRecord& record);
