/*
 * Converts stored rows of uncompressed pixels to 8-bit RGBA, one row at a time and on demand.
 * BmpMeasureRows comes first: it works out the stride and refuses sizes that overflow or rows the
 * data cannot hold, so the row functions check no bounds themselves. BmpRowsOf then records where
 * the rows lie and wraps the row function for the encoding in a closure, together with the colour
 * map, masks or tables it needs.
 */
#include "BmpRows.h"

#include <cmath>
#include <memory>

#include "BitmapTranslationInternal.h"
#include "BmpBytes.h"
#include "BmpColorMap.h"

namespace {

std::string Text(UINT64 Value) { return std::to_string(Value); }

VOID IndexedRow(const UINT8 *Row, UINT32 Width, UINT16 BitCount, const BMP_COLOR_TABLE &Colors, UINT8 *Out) {
  const UINT32 Mask = (1u << BitCount) - 1;
  for (UINT32 X = 0; X < Width; X++, Out += 4) {
    // The leftmost pixel of a byte is in its highest bits.
    UINT64 Bit   = (UINT64)X * BitCount;
    // With 4 bits, pixel 3 starts at bit 12: byte 1, shifted by 8 - 4 - 4 = 0, its low nibble.
    // Depths of 1, 2, 4 and 8 divide a byte evenly, so an index never straddles two.
    UINT32 Index = (Row[Bit / 8] >> (8 - BitCount - Bit % 8)) & Mask;
    __builtin_memcpy(Out, Colors.Rgba[Index], 4);
  }
}

VOID BitFieldRow(const UINT8 *Row, UINT32 Width, const BMP_LAYOUT &Layout, UINT8 *Out) {
  const BOOLEAN Wide = Layout.BitCount == 32;
  const BOOLEAN Alpha = Layout.Fields[BmpMaskAlpha].Width != 0;
  for (UINT32 X = 0; X < Width; X++, Out += 4) {
    UINT32 Pixel = Wide ? BmpUint32(Row + 4 * (UINTN)X) : BmpUint16(Row + 2 * (UINTN)X);
    Out[0] = BmpWidenField(Pixel, Layout.Fields[BmpMaskRed]);
    Out[1] = BmpWidenField(Pixel, Layout.Fields[BmpMaskGreen]);
    Out[2] = BmpWidenField(Pixel, Layout.Fields[BmpMaskBlue]);
    Out[3] = Alpha ? BmpWidenField(Pixel, Layout.Fields[BmpMaskAlpha]) : 255;
  }
}

VOID Rgb24Row(const UINT8 *Row, UINT32 Width, UINT8 *Out) {
  for (UINT32 X = 0; X < Width; X++, Row += 3, Out += 4) {
    Out[0] = Row[2];
    Out[1] = Row[1];
    Out[2] = Row[0];
    Out[3] = 255;
  }
}

// 64-bit pixels hold 16-bit signed values with 13 fraction bits, 8192 being
// 1.0, in linear light; colours are encoded to sRGB, alpha (straight) kept linear.
const INT32 kLinearOne = 8192;

// Both tables are indexed by a clamped sample, 0 to 8192 inclusive, hence the extra entry.
struct LINEAR_TABLES {
  UINT8 Srgb[kLinearOne + 1];
  UINT8 Alpha[kLinearOne + 1];
};

// Half intensity, 4096, becomes 188 in Srgb through the sRGB curve but 128 in Alpha, which is only
// scaled and rounded.
VOID FillLinearTables(LINEAR_TABLES *Tables) {
  for (INT32 Value = 0; Value <= kLinearOne; Value++) {
    double Linear = (double)Value / kLinearOne;
    double Encoded = Linear <= 0.0031308 ? 12.92 * Linear : 1.055 * std::pow(Linear, 1 / 2.4) - 0.055;
    Tables->Srgb[Value]  = (UINT8)std::lround(Encoded * 255);
    Tables->Alpha[Value] = (UINT8)((Value * 255 + kLinearOne / 2) / kLinearOne);
  }
}

// The cast to INT16 makes 0xFFFF -1, which gives 0; anything above 1.0 gives 8192. The result is
// therefore a valid index into LINEAR_TABLES.
UINT32 Clamped(const UINT8 *Sample) {
  INT32 Value = (INT16)BmpUint16(Sample);
  return Value < 0 ? 0 : Value > kLinearOne ? kLinearOne : (UINT32)Value;
}

// Samples are stored Blue, Green, Red, Alpha, two bytes each, so Red is at byte 4.
VOID Rgba64Row(const UINT8 *Row, UINT32 Width, const LINEAR_TABLES &Tables, UINT8 *Out) {
  for (UINT32 X = 0; X < Width; X++, Row += 8, Out += 4) {
    Out[0] = Tables.Srgb[Clamped(Row + 4)];
    Out[1] = Tables.Srgb[Clamped(Row + 2)];
    Out[2] = Tables.Srgb[Clamped(Row)];
    Out[3] = Tables.Alpha[Clamped(Row + 6)];
  }
}

// The bytes of a row's pixels, without its padding.
UINT32 PixelBytesOfRow(const BMP_LAYOUT &Layout) { return (UINT32)(((UINT64)Layout.Width * Layout.BitCount + 7) / 8); }

}  // namespace

std::string BmpMeasureRows(const BMP_LAYOUT &Layout, UINT32 *RowStride) {
  // The translation's own rule for the row's padding and its 32-bit limits.
  if (BmpRowStride(Layout.Width, Layout.BitCount, RowStride) != BmpCheckPassed) {
    return "a row of " + Text(Layout.Width) + " pixels at " + Text(Layout.BitCount) +
           " bits is more bits than 32-bit sizes hold";
  }
  // All rows but the last with their padding, then the last one's pixels.
  const UINT32 LastRow = PixelBytesOfRow(Layout);
  UINT32 Rows;
  // Height must not be 0 here, or Height - 1 would wrap; ReadBmp runs DecodeCheckSize first. The
  // second test keeps the sum with LastRow within 32 bits.
  if (EFI_ERROR(CheckedMultiply32(Layout.Height - 1, *RowStride, &Rows)) || Rows > 0xFFFFFFFFu - LastRow) {
    return Text(Layout.Height) + " rows of " + Text(*RowStride) + " bytes are more than 32-bit sizes hold";
  }
  // Two rows of 3 pixels at 24 bits have a stride of 12 and need 12 + 9 = 21 bytes, not 24.
  if (Layout.PixelBytes < (UINTN)Rows + LastRow) {
    return "the pixels are cut short: " + Text(Layout.Height) + " rows of " + Text(*RowStride) + " bytes need " +
           Text((UINT64)Rows + LastRow) + " bytes after bfOffBits " + Text(Layout.PixelOffset) + ", the file has " +
           Text(Layout.PixelBytes);
  }
  return "";
}

VOID BmpRowsOf(const UINT8 *Data, const BMP_LAYOUT &Layout, UINT32 RowStride, DECODE_ROWS *Rows) {
  // A local copy, because the closures run after this call returns and must not refer to the
  // caller's Layout.
  const UINT32 Width = Layout.Width;
  *Rows = {Layout.PixelOffset, RowStride, PixelBytesOfRow(Layout), !Layout.TopDown,
           Layout.Encoding == BmpEncodingRgba64 ||
               (Layout.Encoding == BmpEncodingBitFields && Layout.Fields[BmpMaskAlpha].Width != 0),
           nullptr, nullptr};
  switch (Layout.Encoding) {
    case BmpEncodingIndexed: {
      BMP_COLOR_TABLE Colors;
      // The map is read once, now; the closure carries its own copy of the table.
      BmpReadColorMap(Data, Layout, &Colors);
      Rows->Convert = [Width, BitCount = Layout.BitCount, Colors](const UINT8 *Row, UINT8 *Out) {
        IndexedRow(Row, Width, BitCount, Colors, Out);
      };
      break;
    }
    case BmpEncodingBitFields:
      Rows->Convert = [Width, Layout](const UINT8 *Row, UINT8 *Out) { BitFieldRow(Row, Width, Layout, Out); };
      break;
    case BmpEncodingRgb24:
      Rows->Convert = [Width](const UINT8 *Row, UINT8 *Out) { Rgb24Row(Row, Width, Out); };
      break;
    case BmpEncodingRgba64: {
      // Shared, so that copying Convert does not copy the 16 KB of tables.
      auto Linear = std::make_shared<LINEAR_TABLES>();
      FillLinearTables(Linear.get());
      Rows->Convert = [Width, Linear](const UINT8 *Row, UINT8 *Out) { Rgba64Row(Row, Width, *Linear, Out); };
      break;
    }
    // Convert stays empty for run-length and embedded encodings; ReadBmp does not pass them here.
    default:
      break;
  }
}
