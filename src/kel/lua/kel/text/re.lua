-- PEG grammars in the re syntax: LPeg's re module, over the engine.
require 'kel.text.lpeglj'
return require 're'
