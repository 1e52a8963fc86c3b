-- test / t: the console answers.
return {
  name = 'test', abbr = 't',
  usage = '', summary = 'the console answers',
  doCmd = function(self, cs)
    cs.lime('Hello World!!!\n')
    return 0
  end,
}
