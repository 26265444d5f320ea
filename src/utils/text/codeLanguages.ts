// The languages the code highlighter knows: each is a few lists and switches that
// the one generic scanner (highlight.ts) reads. The same tag table decides which
// fences are markdown, so the parser and the highlighter never disagree.

export type CodeLanguageMode = 'plain' | 'markdown' | 'markup'

export interface CodeLanguage {
  /** Display name, shown as the block's label. */
  name: string
  line: readonly string[]
  block: readonly (readonly [string, string])[]
  /** String delimiter characters. */
  str: string
  multiline: readonly (readonly [string, string])[]
  keywords: readonly string[]
  types: readonly string[]
  /** Keywords and types match the lower-cased word. */
  ignoreCase: boolean
  /** Characters allowed in words besides ASCII letters, "_" and "$". */
  wordChars: string
  /** Absent for ordinary code. */
  mode?: CodeLanguageMode
}

const C_COMMENTS = { line: ['//'], block: [['/*', '*/']] as const }

function code(name: string, spec: Partial<CodeLanguage>): CodeLanguage {
  return {
    name,
    line: [],
    block: [],
    str: '',
    multiline: [],
    keywords: [],
    types: [],
    ignoreCase: false,
    wordChars: '',
    ...spec,
  }
}

function special(name: string, mode: CodeLanguageMode): CodeLanguage {
  return code(name, { mode })
}

const words = (text: string): string[] => text.split(' ')

const JS_KEYWORDS = words(
  'break case catch class const continue debugger default delete do else export extends finally for function ' +
    'if import in instanceof new return super switch this throw try typeof var void while with yield let static ' +
    'async await of from',
)
const JS_TYPES = words(
  'Array Promise console document null true undefined window false NaN Infinity Object String Number Boolean ' +
    'Map Set Date Error JSON Math RegExp',
)
const C_KEYWORDS = words(
  'struct typedef union volatile break case const continue default do else enum extern for goto if register ' +
    'return sizeof static switch while',
)
const C_TYPES = words('NULL size_t unsigned void int char long short float double signed bool')

const JAVASCRIPT = code('JavaScript', { ...C_COMMENTS, str: '"\'`', keywords: JS_KEYWORDS, types: JS_TYPES })

const TYPESCRIPT = code('TypeScript', {
  ...C_COMMENTS,
  str: '"\'`',
  keywords: [
    ...JS_KEYWORDS,
    ...words(
      'abstract interface keyof readonly satisfies type enum implements namespace declare private protected ' +
        'public as is infer never unknown any override string number boolean symbol',
    ),
  ],
  types: JS_TYPES,
})

const SHELL_SPEC: Partial<CodeLanguage> = {
  line: ['#'],
  str: '"\'',
  keywords: words(
    'do done esac fi then if else elif case for while until in function return exit export local select break ' +
      'continue readonly',
  ),
  types: words('cat cd curl docker git grep sudo echo ls rm mkdir cp mv sed awk npm chmod source set'),
}

const DEFINITIONS: readonly (readonly [CodeLanguage, string])[] = [
  [TYPESCRIPT, 'ts tsx typescript mts cts'],
  [JAVASCRIPT, 'js jsx javascript mjs cjs node'],
  [code('JSON', { ...C_COMMENTS, str: '"', keywords: words('false null true') }), 'json jsonc'],
  [
    code('Rust', {
      ...C_COMMENTS,
      str: '"',
      keywords: words(
        'fn impl let match mut trait as async await break const continue crate dyn else enum for if in loop mod ' +
          'move pub return self Self static struct super type unsafe use where while',
      ),
      types: words(
        'Box Option Result Some None Ok Err Vec String HashMap str bool char u8 u32 u64 usize i32 i64 f64 true false',
      ),
    }),
    'rs rust',
  ],
  [
    code('Python', {
      line: ['#'],
      str: '"\'',
      multiline: [
        ['"""', '"""'],
        ["'''", "'''"],
      ],
      keywords: words(
        'def elif lambda nonlocal yield and as assert async await break class continue del else except finally ' +
          'for from global if import in is not or pass raise return try while with',
      ),
      types: words('None True dict print self False int str float list tuple set bool len range object super'),
    }),
    'py python',
  ],
  [
    code('Go', {
      ...C_COMMENTS,
      str: '"`',
      keywords: words(
        'break case chan const continue default defer else fallthrough for func go goto if import interface map ' +
          'package range return select struct switch type var',
      ),
      types: words('error make nil rune string int int64 bool byte float64 true false len append new'),
    }),
    'go golang',
  ],
  [
    code('Java', {
      ...C_COMMENTS,
      str: '"\'',
      keywords: words(
        'class extends synchronized throws abstract break case catch continue default do else enum final finally ' +
          'for if implements import instanceof interface new package private protected public return static super ' +
          'switch this throw try while var',
      ),
      types: words('Integer List String boolean int long double float char byte short void Object Map true false null'),
    }),
    'java',
  ],
  [
    code('Kotlin', {
      ...C_COMMENTS,
      str: '"\'',
      keywords: words(
        'companion data fun lateinit val when as break class continue do else enum for if import in interface is ' +
          'object override package private protected public return sealed super this throw try typealias var while ' +
          'internal open suspend inline',
      ),
      types: words('Any Int Nothing Unit String Long Double Float Boolean Char List Map null true false'),
    }),
    'kt kts kotlin',
  ],
  [
    code('Swift', {
      ...C_COMMENTS,
      str: '"',
      keywords: words(
        'extension guard let protocol as break case catch class continue default defer do else enum for func if ' +
          'import in init inout internal is private public repeat return self static struct switch throw throws try ' +
          'var where while',
      ),
      types: words('Bool Dictionary Optional nil Int Double Float String Array Character Set Void true false'),
    }),
    'swift',
  ],
  [code('C', { ...C_COMMENTS, str: '"\'', keywords: C_KEYWORDS, types: C_TYPES }), 'c h'],
  [
    code('C++', {
      ...C_COMMENTS,
      str: '"\'',
      keywords: [
        ...C_KEYWORDS,
        ...words(
          'class constexpr namespace template virtual public private protected new delete this throw try catch ' +
            'using operator typename',
        ),
      ],
      types: [...C_TYPES, ...words('auto false nullptr string true')],
    }),
    'cpp c++ cc cxx hpp',
  ],
  [
    code('C#', {
      ...C_COMMENTS,
      str: '"\'',
      keywords: words(
        'async delegate foreach namespace yield abstract as await base break case catch class const continue ' +
          'default do else enum event extern finally for if implicit in interface internal is lock new operator out ' +
          'override params private protected public readonly ref return sealed static struct switch this throw try ' +
          'using var virtual while',
      ),
      types: words('decimal object string ulong bool byte char double float int long void null true false'),
    }),
    'cs c# csharp',
  ],
  [
    code('PHP', {
      line: ['//', '#'],
      block: C_COMMENTS.block,
      str: '"\'',
      keywords: words(
        'echo elseif fn foreach function trait abstract and as break case catch class const continue default do ' +
          'else extends final finally for if implements include instanceof interface namespace new or private ' +
          'protected public require return static switch throw try use while yield match',
      ),
      types: words('bool float int null string true false'),
      wordChars: '$',
    }),
    'php',
  ],
  [
    code('Ruby', {
      line: ['#'],
      block: [['=begin', '=end']],
      str: '"\'',
      keywords: words(
        'def elsif end module unless alias and begin break case class do else ensure for if in next not or redo ' +
          'rescue retry return self super then until when while yield',
      ),
      types: words('false nil puts require true'),
    }),
    'rb ruby',
  ],
  [
    code('Dart', {
      ...C_COMMENTS,
      str: '"\'',
      keywords: words(
        'factory late mixin required abstract as assert async await break case catch class const continue default ' +
          'do else enum extends final finally for get if implements import in is new on operator return set static ' +
          'super switch this throw try typedef var while with yield',
      ),
      types: words('dynamic num void int double String bool List Map Future null true false'),
    }),
    'dart',
  ],
  [
    code('Scala', {
      ...C_COMMENTS,
      str: '"',
      keywords: words(
        'def forSome implicit lazy object abstract case catch class do else extends final finally for if import ' +
          'match new override package private protected return sealed super this throw trait try type val var ' +
          'while with yield',
      ),
      types: words('Nil Option Seq Unit Int Long Double String Boolean List Map Some None Any null true false'),
    }),
    'scala',
  ],
  [
    code('Lua', {
      line: ['--'],
      block: [['--[[', ']]']],
      str: '"\'',
      keywords: words(
        'elseif end local then until and break do else for function goto if in not or repeat return while',
      ),
      types: words('ipairs nil pairs print require self true false'),
    }),
    'lua',
  ],
  [code('Shell', SHELL_SPEC), 'sh shell console ksh zsh'],
  [code('Bash', SHELL_SPEC), 'bash'],
  [
    code('SQL', {
      line: ['--'],
      block: C_COMMENTS.block,
      str: '"\'',
      keywords: words(
        'select from join limit offset where insert into values update set delete create table drop alter index ' +
          'on and or not null as order by group having distinct inner left union all in is like between exists ' +
          'case when then else end primary key default',
      ),
      types: words('count jsonb timestamp uuid varchar int integer bigint text boolean serial sum now'),
      ignoreCase: true,
    }),
    'sql psql',
  ],
  [code('YAML', { line: ['#'], str: '"\'', keywords: words('false no null true yes') }), 'yml yaml'],
  [code('TOML', { line: ['#'], str: '"\'', keywords: words('false true') }), 'toml'],
  [code('INI', { line: ['#', ';'], str: '"\'', keywords: words('false no true yes') }), 'ini conf cfg properties'],
  [
    code('CSS', {
      ...C_COMMENTS,
      str: '"\'',
      keywords: words('and from important not to'),
      types: words(
        'color display flex font-size margin padding background border width height position absolute relative ' +
          'none block grid top left right bottom transform transition opacity font-weight align-items ' +
          'justify-content z-index',
      ),
      wordChars: '-',
    }),
    'css scss sass less',
  ],
  [
    code('Dockerfile', {
      line: ['#'],
      str: '"\'',
      keywords: words('add arg cmd copy entrypoint from run workdir env expose label user volume healthcheck'),
      ignoreCase: true,
    }),
    'dockerfile docker',
  ],
  [special('HTML', 'markup'), 'html htm xml svg vue'],
  [special('Text', 'plain'), 'txt text plain plaintext log diff patch'],
  [special('Markdown', 'markdown'), 'md markdown'],
]

/** Every language by its lower-case tag. */
export const CODE_LANGUAGES: Readonly<Record<string, CodeLanguage>> = Object.freeze(
  Object.fromEntries(DEFINITIONS.flatMap(([language, tags]) => words(tags).map((tag) => [tag, language]))),
)

export function resolveCodeLanguage(tag: string | null | undefined): CodeLanguage | undefined {
  const key = (tag ?? '').trim().toLowerCase()
  if (key === '' || !Object.hasOwn(CODE_LANGUAGES, key)) return undefined
  return CODE_LANGUAGES[key]
}

export function isMarkdownLanguage(tag: string | null | undefined): boolean {
  return resolveCodeLanguage(tag)?.mode === 'markdown'
}

/** The language's name; an unknown tag as written (trimmed); "Text" without a tag. */
export function getLanguageLabel(tag: string | null | undefined): string {
  const trimmed = (tag ?? '').trim()
  if (trimmed === '') return 'Text'
  return resolveCodeLanguage(trimmed)?.name ?? trimmed
}
