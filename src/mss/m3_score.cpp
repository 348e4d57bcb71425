#include "mss/m3_score.h"

#include <array>
#include <cstddef>

#include "core/client_parameters.h"

namespace ksr {
namespace {

// 3000 log2(1 / rate) / 31, in three ranges of the rate: up to 1e-5 in 256 steps, up to 2e-3 in steps of 1e-5, and
// from there in steps of 1e-3.
constexpr std::array<uint16_t, 512> kM3ScoreTable = {
    3000, 2381, 2284, 2228, 2188, 2156, 2131, 2109, 2091, 2074, 2060, 2046, 2034, 2023, 2013, 2003, 1994, 1986, 1978,
    1970, 1963, 1956, 1950, 1943, 1937, 1932, 1926, 1921, 1916, 1911, 1906, 1902, 1897, 1893, 1889, 1885, 1881, 1877,
    1873, 1870, 1866, 1863, 1859, 1856, 1853, 1850, 1847, 1844, 1841, 1838, 1835, 1832, 1829, 1827, 1824, 1822, 1819,
    1817, 1814, 1812, 1809, 1807, 1805, 1803, 1800, 1798, 1796, 1794, 1792, 1790, 1788, 1786, 1784, 1782, 1780, 1778,
    1776, 1775, 1773, 1771, 1769, 1768, 1766, 1764, 1762, 1761, 1759, 1758, 1756, 1754, 1753, 1751, 1750, 1748, 1747,
    1745, 1744, 1742, 1741, 1740, 1738, 1737, 1735, 1734, 1733, 1731, 1730, 1729, 1727, 1726, 1725, 1724, 1722, 1721,
    1720, 1719, 1717, 1716, 1715, 1714, 1713, 1712, 1710, 1709, 1708, 1707, 1706, 1705, 1704, 1703, 1701, 1700, 1699,
    1698, 1697, 1696, 1695, 1694, 1693, 1692, 1691, 1690, 1689, 1688, 1687, 1686, 1685, 1684, 1683, 1682, 1682, 1681,
    1680, 1679, 1678, 1677, 1676, 1675, 1674, 1673, 1673, 1672, 1671, 1670, 1669, 1668, 1667, 1667, 1666, 1665, 1664,
    1663, 1662, 1662, 1661, 1660, 1659, 1658, 1658, 1657, 1656, 1655, 1655, 1654, 1653, 1652, 1651, 1651, 1650, 1649,
    1649, 1648, 1647, 1646, 1646, 1645, 1644, 1643, 1643, 1642, 1641, 1641, 1640, 1639, 1639, 1638, 1637, 1637, 1636,
    1635, 1635, 1634, 1633, 1633, 1632, 1631, 1631, 1630, 1629, 1629, 1628, 1627, 1627, 1626, 1626, 1625, 1624, 1624,
    1623, 1622, 1622, 1621, 1621, 1620, 1619, 1619, 1618, 1618, 1617, 1616, 1616, 1615, 1615, 1614, 1614, 1613, 1612,
    1612, 1611, 1611, 1610, 1610, 1609, 1609, 1608, 1607, 1607, 1510, 1454, 1413, 1382, 1357, 1335, 1317, 1300, 1285,
    1272, 1260, 1249, 1238, 1229, 1220, 1211, 1203, 1196, 1189, 1182, 1175, 1169, 1163, 1157, 1152, 1147, 1142, 1137,
    1132, 1127, 1123, 1119, 1115, 1111, 1107, 1103, 1099, 1095, 1092, 1088, 1085, 1082, 1079, 1075, 1072, 1069, 1066,
    1064, 1061, 1058, 1055, 1053, 1050, 1047, 1045, 1042, 1040, 1038, 1035, 1033, 1031, 1028, 1026, 1024, 1022, 1020,
    1018, 1016, 1014, 1012, 1010, 1008, 1006, 1004, 1002, 1000, 999,  997,  995,  993,  992,  990,  988,  987,  985,
    983,  982,  980,  979,  977,  976,  974,  973,  971,  970,  968,  967,  965,  964,  963,  961,  960,  958,  957,
    956,  954,  953,  952,  951,  949,  948,  947,  946,  944,  943,  942,  941,  940,  938,  937,  936,  935,  934,
    933,  932,  931,  929,  928,  927,  926,  925,  924,  923,  922,  921,  920,  919,  918,  917,  916,  915,  914,
    913,  912,  911,  910,  909,  908,  907,  906,  905,  905,  904,  903,  902,  901,  900,  899,  898,  897,  897,
    896,  895,  894,  893,  892,  892,  891,  890,  889,  888,  887,  887,  886,  885,  884,  883,  883,  882,  881,
    880,  880,  879,  878,  877,  877,  876,  875,  874,  874,  873,  872,  871,  871,  870,  869,  869,  868,  867,
    811,  770,  739,  714,  692,  674,  657,  642,  629,  617,  606,  595,  586,  577,  568,  560,  553,  546,  539,
    532,  526,  520,  515,  509,  504,  499,  494,  489,  484,  480,  476,  472,  468,  464,  460,  456,  452,  449,
    445,  442,  439,  436,  432,  429,  426,  423,  421,  418,  415,  412,  410,  407,  404,  402,  399,  0};

// The last values of the three ranges on the engine's scale.
constexpr uint64_t kFineRangeEnd = 21474;
constexpr uint64_t kMiddleRangeEnd = 4294799;
constexpr uint64_t kCoarseRangeEnd = 122406530;

// A rate times these is a number of steps, with 45 and 52 bits of fraction.
constexpr uint64_t kPerHundredThousandth = 1638463821;
constexpr int kPerHundredThousandthShift = 45;
constexpr uint64_t kPerThousandth = 2097152633;
constexpr int kPerThousandthShift = 52;

// The fine range has this many steps to one of the middle range, which begins in the table where the fine one ends.
constexpr uint64_t kFineSteps = 256;
constexpr uint64_t kMiddleRangeStart = kFineSteps;
constexpr uint64_t kCoarseRangeStart = 454;

uint64_t tableIndex(uint64_t rate) {
    if (rate <= kFineRangeEnd) return kFineSteps * rate * kPerHundredThousandth >> kPerHundredThousandthShift;
    if (rate <= kMiddleRangeEnd)
        return (rate * kPerHundredThousandth >> kPerHundredThousandthShift) + kMiddleRangeStart;
    if (rate <= kCoarseRangeEnd) return (rate * kPerThousandth >> kPerThousandthShift) + kCoarseRangeStart;
    return kM3ScoreTable.size() - 1;
}

// What a score must exceed at each of the client's accuracy levels: a false-match rate below 1 in 4,000, 1 in 33,333
// and about 1 in 250,000.
constexpr uint32_t kLevel1Threshold = 1152;
constexpr uint32_t kLevel2Threshold = 1413;
constexpr uint32_t kLevel3Threshold = 1737;

}  // namespace

uint32_t m3SimilarityScore(int32_t falseMatchRate) {
    return kM3ScoreTable[static_cast<size_t>(tableIndex(static_cast<uint32_t>(falseMatchRate)))];
}

uint32_t m3ScoreThreshold(uint32_t accuracy) {
    switch (accuracy) {
        case accuracyOfLevel(KSR_ACCURACY_LEVEL_2): return kLevel2Threshold;
        case accuracyOfLevel(KSR_ACCURACY_LEVEL_3): return kLevel3Threshold;
        default: return kLevel1Threshold;
    }
}

}  // namespace ksr
