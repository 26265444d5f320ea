import { describe, expect, it } from 'vitest'
import { CODE_LANGUAGES, getLanguageLabel, isMarkdownLanguage, resolveCodeLanguage } from '../codeLanguages'
import { highlightCode, tokenizeMarkup, type HighlightToken } from '../highlight'

/** The coloured tokens as "kind:text", plain text left out. */
function coloured(tokens: HighlightToken[]): string[] {
  return tokens.filter((t) => t.kind !== 'plain').map((t) => `${t.kind}:${t.text}`)
}

describe('language table', () => {
  it('has 28 definitions behind 75 lower-case tags', () => {
    const tags = Object.keys(CODE_LANGUAGES)
    expect(tags).toHaveLength(75)
    expect(tags.every((t) => t === t.toLowerCase())).toBe(true)
    expect(new Set(Object.values(CODE_LANGUAGES)).size).toBe(28)
  })

  it.each([
    ['TypeScript', 63, 22],
    ['JavaScript', 39, 22],
    ['JSON', 3, 0],
    ['Rust', 34, 22],
    ['Python', 32, 17],
    ['Go', 25, 15],
    ['Java', 35, 17],
    ['Kotlin', 38, 15],
    ['Swift', 38, 14],
    ['C', 22, 12],
    ['C++', 39, 17],
    ['C#', 52, 15],
    ['PHP', 43, 7],
    ['Ruby', 31, 5],
    ['Dart', 45, 13],
    ['Scala', 36, 17],
    ['Lua', 19, 8],
    ['Shell', 22, 19],
    ['Bash', 22, 19],
    ['SQL', 45, 13],
    ['YAML', 5, 0],
    ['TOML', 2, 0],
    ['INI', 4, 0],
    ['CSS', 5, 27],
    ['Dockerfile', 14, 0],
  ])('%s has %i distinct keywords and %i type words', (name, keywords, types) => {
    const lang = Object.values(CODE_LANGUAGES).find((l) => l.name === name)!
    expect(new Set(lang.keywords).size).toBe(keywords)
    expect(lang.keywords).toHaveLength(keywords)
    expect(new Set(lang.types).size).toBe(types)
    expect(lang.types).toHaveLength(types)
  })

  it.each([
    [' TS ', 'TypeScript'],
    ['Ts', 'TypeScript'],
    ['c++', 'C++'],
    ['C#', 'C#'],
    ['bash', 'Bash'],
    ['zsh', 'Shell'],
    ['vue', 'HTML'],
    ['patch', 'Text'],
    ['markdown', 'Markdown'],
    ['foo', 'foo'],
    ['  foo  ', 'foo'],
    ['', 'Text'],
    [null, 'Text'],
    ['constructor', 'constructor'],
  ])('tag %j is labelled %s', (tag, label) => {
    expect(getLanguageLabel(tag)).toBe(label)
  })

  it('resolves only real tags, and knows the two markdown tags', () => {
    expect(resolveCodeLanguage('toString')).toBeUndefined()
    expect(resolveCodeLanguage('   ')).toBeUndefined()
    expect(['md', ' MD', 'markdown'].map(isMarkdownLanguage)).toEqual([true, true, true])
    expect(['mdx', 'txt', '', undefined].map(isMarkdownLanguage)).toEqual([false, false, false, false])
  })
})

describe('highlightCode per language', () => {
  it.each<[string, string, string[]]>([
    [
      'ts',
      'const x: Foo = await load(1) // done',
      ['kw:const', 'punc::', 'punc:=', 'kw:await', 'fn:load', 'punc:(', 'num:1', 'punc:)', 'com:// done'],
    ],
    ['typescript', 'type A = keyof B', ['kw:type', 'punc:=', 'kw:keyof']],
    ['js', 'let s = `a\nb` + "q\\"r"', ['kw:let', 'punc:=', 'str:`a\nb`', 'punc:+', 'str:"q\\"r"']],
    [
      'json',
      '{"a": [1.5, true, null]}',
      ['punc:{', 'str:"a"', 'punc::', 'punc:[', 'num:1.5', 'punc:,', 'kw:true', 'punc:,', 'kw:null', 'punc:]}'],
    ],
    [
      'rust',
      'fn main() -> Option<i32> { None }',
      [
        'kw:fn',
        'fn:main',
        'punc:()',
        'punc:->',
        'type:Option',
        'punc:<',
        'type:i32',
        'punc:>',
        'punc:{',
        'type:None',
        'punc:}',
      ],
    ],
    [
      'py',
      'def f(x):\n    """doc\n    more"""\n    print(x) # hi',
      ['kw:def', 'fn:f', 'punc:(', 'punc:):', 'str:"""doc\n    more"""', 'type:print', 'punc:(', 'punc:)', 'com:# hi'],
    ],
    [
      'go',
      'func main() { defer close(ch) }',
      ['kw:func', 'fn:main', 'punc:()', 'punc:{', 'kw:defer', 'fn:close', 'punc:(', 'punc:)', 'punc:}'],
    ],
    [
      'java',
      'public static void main(String[] a) {}',
      ['kw:public', 'kw:static', 'type:void', 'fn:main', 'punc:(', 'type:String', 'punc:[]', 'punc:)', 'punc:{}'],
    ],
    ['kotlin', 'fun f(): Int = 0x1F', ['kw:fun', 'fn:f', 'punc:():', 'type:Int', 'punc:=', 'num:0x1F']],
    [
      'swift',
      'guard let x = y else { return nil }',
      ['kw:guard', 'kw:let', 'punc:=', 'kw:else', 'punc:{', 'kw:return', 'type:nil', 'punc:}'],
    ],
    [
      'c',
      '#include <stdio.h>\nint main(void) { return 0; }',
      [
        'punc:#',
        'punc:<',
        'punc:.',
        'punc:>',
        'type:int',
        'fn:main',
        'punc:(',
        'type:void',
        'punc:)',
        'punc:{',
        'kw:return',
        'num:0',
        'punc:;',
        'punc:}',
      ],
    ],
    [
      'cpp',
      'template <class T> auto f() { return nullptr; }',
      [
        'kw:template',
        'punc:<',
        'kw:class',
        'punc:>',
        'type:auto',
        'fn:f',
        'punc:()',
        'punc:{',
        'kw:return',
        'type:nullptr',
        'punc:;',
        'punc:}',
      ],
    ],
    [
      'cs',
      'foreach (var x in xs) yield return x;',
      ['kw:foreach', 'punc:(', 'kw:var', 'kw:in', 'punc:)', 'kw:yield', 'kw:return', 'punc:;'],
    ],
    ['php', '$x = fn($y) => $y; # c', ['punc:=', 'kw:fn', 'punc:(', 'punc:)', 'punc:=>', 'punc:;', 'com:# c']],
    [
      'rb',
      '=begin\nnote\n=end\nputs "hi" unless done',
      ['com:=begin\nnote\n=end', 'type:puts', 'str:"hi"', 'kw:unless'],
    ],
    ['dart', 'late final int n = 1e3;', ['kw:late', 'kw:final', 'type:int', 'punc:=', 'num:1e3', 'punc:;']],
    [
      'scala',
      'lazy val xs: Seq[Int] = Nil',
      ['kw:lazy', 'kw:val', 'punc::', 'type:Seq', 'punc:[', 'type:Int', 'punc:]', 'punc:=', 'type:Nil'],
    ],
    ['lua', 'local t = {} --[[ a\nb ]] -- c', ['kw:local', 'punc:=', 'punc:{}', 'com:--[[ a\nb ]]', 'com:-- c']],
    [
      'sh',
      'if [ -f x ]; then sudo cat "$f"; fi',
      ['kw:if', 'punc:[', 'punc:-', 'punc:];', 'kw:then', 'type:sudo', 'type:cat', 'str:"$f"', 'punc:;', 'kw:fi'],
    ],
    ['bash', 'echo $HOME # home', ['type:echo', 'com:# home']],
    [
      'sql',
      "SELECT count(*) FROM t WHERE a = 'x' -- q",
      ['kw:SELECT', 'type:count', 'punc:(*)', 'kw:FROM', 'kw:WHERE', 'punc:=', "str:'x'", 'com:-- q'],
    ],
    ['yaml', 'on: yes # c\nn: 10', ['punc::', 'kw:yes', 'com:# c', 'punc::', 'num:10']],
    ['toml', '[a]\nb = true', ['punc:[', 'punc:]', 'punc:=', 'kw:true']],
    ['ini', '; c\nkey=no', ['com:; c', 'punc:=', 'kw:no']],
    [
      'css',
      '.a { font-size: 10px !important; }',
      ['punc:.', 'punc:{', 'type:font-size', 'punc::', 'num:10px', 'punc:!', 'kw:important', 'punc:;', 'punc:}'],
    ],
    ['dockerfile', 'FROM node:20\nRUN npm ci', ['kw:FROM', 'punc::', 'num:20', 'kw:RUN']],
  ])('%s', (tag, code, expected) => {
    const tokens = highlightCode(code, tag)
    expect(coloured(tokens)).toEqual(expected)
    expect(tokens.map((t) => t.text).join('')).toBe(code)
  })

  it('merges neighbours of one kind and never emits empty texts', () => {
    const tokens = highlightCode('a = (( b ))', 'js')
    expect(tokens).toEqual([
      { kind: 'plain', text: 'a ' },
      { kind: 'punc', text: '=' },
      { kind: 'plain', text: ' ' },
      { kind: 'punc', text: '((' },
      { kind: 'plain', text: ' b ' },
      { kind: 'punc', text: '))' },
    ])
  })
})

describe('highlightCode rules', () => {
  it.each<[string, string, string, string[]]>([
    ['Python print is a type word, not a call', 'py', 'print (x)', ['type:print', 'punc:(', 'punc:)']],
    ['a word before blanks and "(" is a call', 'js', 'run \t (1)', ['fn:run', 'punc:(', 'num:1', 'punc:)']],
    ['SQL keywords ignore case', 'sql', 'select Select SELECT', ['kw:select', 'kw:Select', 'kw:SELECT']],
    ['JavaScript keywords do not', 'js', 'Select', []],
    ['a hyphen is part of a CSS word', 'css', 'font-size', ['type:font-size']],
    ['and punctuation in JavaScript', 'js', 'font-size', ['punc:-']],
    ['an unclosed string stops at the line end', 'js', '"abc\nx = 1', ['str:"abc', 'punc:=', 'num:1']],
    ['an unclosed template string runs to the end', 'js', '`abc\nx = 1', ['str:`abc\nx = 1']],
    ['an unclosed block comment runs to the end', 'c', 'a /* b\nc', ['com:/* b\nc']],
    ['a Lua block comment runs to the first ]]', 'lua', '--[[ a\n]] b ]]', ['com:--[[ a\n]]', 'punc:]]']],
    [
      'digits in a word are no number; a dot before a digit stays in one',
      'js',
      'x1 = 2.5.3 + 4.x',
      ['punc:=', 'num:2.5.3', 'punc:+', 'num:4', 'punc:.'],
    ],
    ['a number keeps its letters', 'js', '0xFF 1e10', ['num:0xFF', 'num:1e10']],
  ])('%s', (_name, tag, code, expected) => {
    expect(coloured(highlightCode(code, tag))).toEqual(expected)
  })

  it.each<[string, string, string | null]>([
    ['an unknown tag', 'x = 1', 'foo'],
    ['no tag', 'x = 1', null],
    ['plain text', 'x = 1', 'diff'],
    ['markdown', '**x** = 1', 'md'],
    ['401 lines', 'a\n'.repeat(400), 'js'],
    ['20001 characters', 'a'.repeat(20001), 'js'],
  ])('%s stays one plain token', (_name, code, tag) => {
    expect(highlightCode(code, tag)).toEqual([{ kind: 'plain', text: code }])
  })

  it('colours code right at the limits, and nothing for empty code', () => {
    expect(highlightCode('', 'js')).toEqual([])
    expect(coloured(highlightCode('let\n'.repeat(399), 'js'))).toHaveLength(399)
    expect(highlightCode('1'.padEnd(20000, ' '), 'js')[0]).toEqual({ kind: 'num', text: '1' })
  })
})

describe('markup', () => {
  it('colours tags, attributes, values and comments', () => {
    const code = '<!-- c --><div class="a" hidden>x</div><br/><?xml v=\'1\'?>'
    expect(coloured(tokenizeMarkup(code))).toEqual([
      'com:<!-- c -->',
      'punc:<',
      'kw:div',
      'type:class',
      'punc:=',
      'str:"a"',
      'type:hidden',
      'punc:>',
      'punc:</',
      'kw:div',
      'punc:><',
      'kw:br',
      'punc:/><?',
      'kw:xml',
      'type:v',
      'punc:=',
      "str:'1'",
      'punc:>',
    ])
  })

  it('an unclosed tag or comment runs to the end', () => {
    expect(coloured(highlightCode('<a href="x', 'html'))).toEqual(['punc:<', 'kw:a', 'type:href', 'punc:=', 'str:"x'])
    expect(coloured(highlightCode('a <!-- b', 'svg'))).toEqual(['com:<!-- b'])
  })
})
