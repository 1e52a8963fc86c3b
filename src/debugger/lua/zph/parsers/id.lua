-- Identifiers of the console (slot names): a letter, then letters, digits
-- and underscores. parser:match(text) -> the name and the position after it.
local re = require('kel.text.re')

return { noun = 'a name', parser = re.compile('p<- %s* {[a-zA-Z][a-zA-Z0-9_]*} {}') }
