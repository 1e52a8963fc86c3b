"""The legends of the Spectrum keyboards, one table per keyboard, and the
rows the keys stand in on each model.

The Sinclair keyboards (the 48K's rubber keys, the Spectrum +'s and the
128K's hard keys) carry on each letter key its letter, the keyword in white,
the SYMBOL SHIFT symbol in red, the extended-mode function in green above it
and the extended-mode SYMBOL SHIFT one in red below it; the number keys their
digit, the red symbol, the CAPS SHIFT control in white and the colour above
them, the red extended-mode SYMBOL SHIFT function below, and the block
graphic. The Amstrad keyboards (+2, +2A, +3) keep the letters, the symbols
and three keywords (LOAD, CODE, RUN).

tools/make-pictures.py draws the machines' keyboards from these tables;
tests/tools checks them against the 48K ROM's own key tables.
"""

from collections import namedtuple

# main: what the key is (letter, digit or name); keyword: white on the key;
# symbol: red on the key; above: green over the key (white for the number
# keys' CAPS SHIFT controls); colour: a number key's colour name; below: red
# under the key; graphic: the block graphic's quadrants (bit 0 top right,
# bit 1 top left, bit 2 bottom right, bit 3 bottom left), or None.
Legend = namedtuple("Legend", "main keyword symbol above colour below graphic",
                    defaults=("", "", "", "", "", None))

# The Spectrum's eight colours by their numbers, as printed over 0 to 7.
COLOURS = {
    "BLACK": "#000000", "BLUE": "#3b6cff", "RED": "#ff3b30", "MAGENTA": "#ff4fd8",
    "GREEN": "#4cd964", "CYAN": "#5ac8fa", "YELLOW": "#ffcc00", "WHITE": "#ffffff",
}
COLOUR_NAMES = ("BLACK", "BLUE", "RED", "MAGENTA", "GREEN", "CYAN", "YELLOW", "WHITE")

SINCLAIR = {
    "1": Legend("1", symbol="!", above="EDIT", colour="BLUE", below="DEF FN", graphic=0b0001),
    "2": Legend("2", symbol="@", above="CAPS LOCK", colour="RED", below="FN", graphic=0b0010),
    "3": Legend("3", symbol="#", above="TRUE VIDEO", colour="MAGENTA", below="LINE", graphic=0b0011),
    "4": Legend("4", symbol="$", above="INV. VIDEO", colour="GREEN", below="OPEN #", graphic=0b0100),
    "5": Legend("5", symbol="%", above="\u2190", colour="CYAN", below="CLOSE #", graphic=0b0101),
    "6": Legend("6", symbol="&", above="\u2193", colour="YELLOW", below="MOVE", graphic=0b0110),
    "7": Legend("7", symbol="'", above="\u2191", colour="WHITE", below="ERASE", graphic=0b0111),
    "8": Legend("8", symbol="(", above="\u2192", below="POINT", graphic=0b0000),
    "9": Legend("9", symbol=")", above="GRAPHICS", below="CAT"),
    "0": Legend("0", symbol="_", above="DELETE", colour="BLACK", below="FORMAT"),
    "Q": Legend("Q", "PLOT", "<=", "SIN", below="ASN"),
    "W": Legend("W", "DRAW", "<>", "COS", below="ACS"),
    "E": Legend("E", "REM", ">=", "TAN", below="ATN"),
    "R": Legend("R", "RUN", "<", "INT", below="VERIFY"),
    "T": Legend("T", "RANDOMIZE", ">", "RND", below="MERGE"),
    "Y": Legend("Y", "RETURN", "AND", "STR$", below="["),
    "U": Legend("U", "IF", "OR", "CHR$", below="]"),
    "I": Legend("I", "INPUT", "AT", "CODE", below="IN"),
    "O": Legend("O", "POKE", ";", "PEEK", below="OUT"),
    "P": Legend("P", "PRINT", '"', "TAB", below="\u00a9"),
    "A": Legend("A", "NEW", "STOP", "READ", below="~"),
    "S": Legend("S", "SAVE", "NOT", "RESTORE", below="|"),
    "D": Legend("D", "DIM", "STEP", "DATA", below="\\"),
    "F": Legend("F", "FOR", "TO", "SGN", below="{"),
    "G": Legend("G", "GO TO", "THEN", "ABS", below="}"),
    "H": Legend("H", "GO SUB", "\u2191", "SQR", below="CIRCLE"),
    "J": Legend("J", "LOAD", "-", "VAL", below="VAL$"),
    "K": Legend("K", "LIST", "+", "LEN", below="SCREEN$"),
    "L": Legend("L", "LET", "=", "USR", below="ATTR"),
    "ENTER": Legend("ENTER"),
    "CAPS SHIFT": Legend("CAPS SHIFT"),
    "Z": Legend("Z", "COPY", ":", "LN", below="BEEP"),
    "X": Legend("X", "CLEAR", "\u00a3", "EXP", below="INK"),
    "C": Legend("C", "CONTINUE", "?", "LPRINT", below="PAPER"),
    "V": Legend("V", "CLS", "/", "LLIST", below="FLASH"),
    "B": Legend("B", "BORDER", "*", "BIN", below="BRIGHT"),
    "N": Legend("N", "NEXT", ",", "INKEY$", below="OVER"),
    "M": Legend("M", "PAUSE", ".", "PI", below="INVERSE"),
    "SYMBOL SHIFT": Legend("SYMBOL SHIFT"),
    "SPACE": Legend("SPACE", "BREAK"),
    # The extra keys of the Spectrum + and 128K keyboards.
    "TRUE VIDEO": Legend("TRUE VIDEO"),
    "INV. VIDEO": Legend("INV. VIDEO"),
    "BREAK": Legend("BREAK"),
    "DELETE": Legend("DELETE"),
    "GRAPH": Legend("GRAPH"),
    "EXTEND MODE": Legend("EXTEND MODE"),
    "EDIT": Legend("EDIT"),
    "CAPS LOCK": Legend("CAPS LOCK"),
    ";": Legend(";"), '"': Legend('"'), ",": Legend(","), ".": Legend("."),
    "\u2190": Legend("\u2190"), "\u2192": Legend("\u2192"), "\u2191": Legend("\u2191"), "\u2193": Legend("\u2193"),
}

# The Amstrad keyboards: the same keys, the letters and the symbols, and the
# three keywords that load software.
LOADING = ("LOAD", "CODE", "RUN")
AMSTRAD = {name: Legend(l.main, next((w for w in (l.keyword, l.above) if w in LOADING), ""), l.symbol)
           for name, l in SINCLAIR.items()}
AMSTRAD["SPACE"] = Legend("SPACE")

# The 40 keys of the matrix, by half-row (the table the machines scan).
MATRIX = (
    ("CAPS SHIFT", "Z", "X", "C", "V"), ("A", "S", "D", "F", "G"), ("Q", "W", "E", "R", "T"),
    ("1", "2", "3", "4", "5"), ("0", "9", "8", "7", "6"), ("P", "O", "I", "U", "Y"),
    ("ENTER", "L", "K", "J", "H"), ("SPACE", "SYMBOL SHIFT", "M", "N", "B"),
)

# The rows of each keyboard, top first: (key, width in key units). ENTER on
# the hard keyboards is the L over two rows: its width is the lower arm's.
ROWS_48K = (
    tuple((k, 1) for k in "1234567890"),
    tuple((k, 1) for k in "QWERTYUIOP"),
    tuple((k, 1) for k in "ASDFGHJKL") + (("ENTER", 1),),
    (("CAPS SHIFT", 1.35),) + tuple((k, 1) for k in "ZXCVBNM") + (("SYMBOL SHIFT", 1), ("SPACE", 1.4)),
)
# Row offsets of the 48K's staggered rows, in key units.
OFFSETS_48K = (0, 0.5, 0.75, 0)

ROWS_128K = (
    (("TRUE VIDEO", 1), ("INV. VIDEO", 1)) + tuple((k, 1) for k in "1234567890") + (("BREAK", 1.4),),
    (("DELETE", 1.4), ("GRAPH", 1)) + tuple((k, 1) for k in "QWERTYUIOP"),
    (("EXTEND MODE", 1.4), ("EDIT", 1)) + tuple((k, 1) for k in "ASDFGHJKL") + (("ENTER", 2),),
    (("CAPS SHIFT", 2.2), ("CAPS LOCK", 1)) + tuple((k, 1) for k in "ZXCVBNM") + ((".", 1), ("CAPS SHIFT", 2.2)),
    (("SYMBOL SHIFT", 1), (";", 1), ('"', 1), ("\u2190", 1), ("\u2192", 1), ("SPACE", 4.4),
     ("\u2191", 1), ("\u2193", 1), (",", 1), ("SYMBOL SHIFT", 1)),
)

# Each model's keyboard: its legends and its rows.
KEYBOARDS = {
    "48k": (SINCLAIR, ROWS_48K),
    "+": (SINCLAIR, ROWS_128K),
    "128k": (SINCLAIR, ROWS_128K),
    "+2": (AMSTRAD, ROWS_128K),
    "+2A": (AMSTRAD, ROWS_128K),
    "+3": (AMSTRAD, ROWS_128K),
}
