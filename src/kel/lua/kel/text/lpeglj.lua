-- The PEG engine: the LPeg library the program links.
return require 'lpeg'
