// Listing and selection operations behind function codes 1 to 7.
#pragma once
#include <stdint.h>
#include "unzip.h"

namespace qmr {

int32_t CountItems(UNZIPCMDSTRUCT *record);          // 1
int32_t DescribeNextItem(UNZIPCMDSTRUCT *record);    // 2
int32_t CountSelectedItems(UNZIPCMDSTRUCT *record);  // 3
int32_t SelectNextItem(UNZIPCMDSTRUCT *record);      // 4
int32_t CommentLength(UNZIPCMDSTRUCT *record);       // 5
int32_t ReadComment(UNZIPCMDSTRUCT *record);         // 6
int32_t DescribeItemAt(UNZIPCMDSTRUCT *record);      // 7

}  // namespace qmr
