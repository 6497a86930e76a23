// Questionnaire line options: one routine per option code (exports 38 to 74). Each reads an
// option line of any bytes, never changes it, and returns the option's value or its default.
// Codes are matched as exact bytes, the first occurrence in the line counting; only ":FT(" is
// matched without regard to letter case.
#pragma once

#include "qx/values.h"

namespace qx {

// 38: the ":EM(" value if its upper case occurs in "YN", else "Y".
void GET_EM(Text& line, Text& result);
// 39: the ":CA(" value if its upper case occurs in "DULB", else "D".
void GET_CA(Text& line, Text& result);
// 40: the ":RT(" response type (kept when absent or unknown), input mask and date order.
void GET_RT(Text& line, Text& type, Text& mask, Text& order);
// 41: the ":FT(" format letter (NLRCF, either case) and fill character, else "N" and " ";
// the code is found in any letter case.
void GET_FT(Text& line, Text& format, Text& fill);
// 42: ":MC(" as a number, ":LN(" lines (1 to 215, else lines_default), and the ":EN(" value if
// it occurs in "YyNn", else en_default.
void GET_LN_EN(Text& line, Int& mc, Int& lines, Text& en, Int& lines_default, Text& en_default);
// 43: the ":MC(" value as a whole number (0 when absent).
void GET_MC(Text& line, Int& number);
// 44: the characters from position start (from 1) up to the next ")"; start below 1 is error 5.
void PAREN_VALUE(Text& line, Int& start, Text& result);
// 45: the ":DP(" value if it occurs in "Ss0123456", else "S"; the ":RO(" value if its upper case
// occurs in "SUDA", else "S".
void GET_DP_RO(Text& line, Text& dp, Text& ro);
// 46: the ":DA(" data type and qualifier, checked per type (both kept without ":DA("), and the
// ":EQ(" equation.
void GET_DA_EQ(Text& line, Text& type, Text& qualifier, Text& equation);
// 47: the ":UD" value.
void GET_UD(Text& line, Text& result);
// 48: the ":DA(" time format (TM12 or TM24, else TM12) and qualifier ("S", else "").
void GET_TIME_DA(Text& line, Text& format, Text& qualifier);
// 49: the ":DA(" date format (DAT2, DAT4, DATW, WDAY, else DAT2) and qualifier (U, E, I, L, B,
// else U).
void GET_DATE_DA(Text& line, Text& format, Text& qualifier);
// 50: the ":ED(" value if it occurs in "YyNy" as written, else "N".
void GET_ED(Text& line, Text& result);
// 51: the ":FL" value.
void GET_FL(Text& line, Text& result);
// 52: the ":FD" value.
void GET_FD(Text& line, Text& result);
// 53: the ":TY(" value.
void GET_TY(Text& line, Text& result);
// 54: the ":LEN" value; result keeps the caller's text when the code is absent.
void GET_LEN(Text& line, Text& result);
// 55: the ":RN" value.
void GET_RN(Text& line, Text& result);
// 56: the ":DP" value, not checked.
void GET_DP(Text& line, Text& result);
// 57: the value of any option code: what follows the code's fourth character up to ")", "" when
// the code is absent.
void OPT_VALUE(Text& line, Text& code, Text& result);
// 58: the ":FW" value.
void GET_FW(Text& line, Text& result);
// 59: the ":TYPE" value ("" when absent).
void GET_TYPE(Text& line, Text& result);
// 60: the ":SQ" value.
void GET_SQ(Text& line, Text& result);
// 61: the upper case of the ":EX" value if it occurs in "SYN", else "S".
void GET_EX(Text& line, Text& result);
// 62: the upper case of the ":IM" value if it occurs in "SYN", else "S".
void GET_IM(Text& line, Text& result);
// 63: the ":PW" value.
void GET_PW(Text& line, Text& result);
// 64: the ":CL" value.
void GET_CL(Text& line, Text& result);
// 65: the ":KF" value.
void GET_KF(Text& line, Text& result);
// 66: the ":MC" value as text.
void GET_MC_TEXT(Text& line, Text& result);
// 67: the ":RR" value.
void GET_RR(Text& line, Text& result);
// 68: the ":DR" value.
void GET_DR(Text& line, Text& result);
// 69: the ":BF" value.
void GET_BF(Text& line, Text& result);
// 70: the ":WP" value.
void GET_WP(Text& line, Text& result);
// 71: the ":KY" value as a whole number (0 when absent).
void GET_KY(Text& line, Int& number);
// 72: the ":SA" value if its upper case occurs in "YN", else "N".
void GET_SA(Text& line, Text& result);
// 73: the ":MG" value if its upper case occurs in "YN", else "N".
void GET_MG(Text& line, Text& result);
// 74: the ":WR" value as a whole number (0 when absent or empty).
void GET_WR(Text& line, Int& number);

}  // namespace qx
