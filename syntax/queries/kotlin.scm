; Kotlin highlights for the kotlin-ng grammar, whose package ships no queries.
; Earlier patterns win when two capture the same node.

[(line_comment) (block_comment) (shebang)] @comment

[(string_literal) (multiline_string_literal) (character_literal)] @string
(escape_sequence) @string.escape
(interpolation) @embedded

[(number_literal) (float_literal)] @number
((identifier) @constant.builtin
  (#any-of? @constant.builtin "true" "false" "null"))

(annotation "@" @attribute)
(annotation (user_type (identifier) @attribute))
(annotation (constructor_invocation (user_type (identifier) @attribute)))
(label) @label

(package_header (qualified_identifier) @module)
(import (qualified_identifier) @module)

(function_declaration name: (identifier) @function)
(call_expression (identifier) @function)
(call_expression
  (navigation_expression (identifier) @function .))

(class_declaration name: (identifier) @type)
(object_declaration name: (identifier) @type)
(type_alias type: (identifier) @type)
(user_type (identifier) @type)
(enum_entry (identifier) @constant)

[(this_expression) (super_expression)] @variable.builtin
(parameter (identifier) @variable.parameter)
(class_parameter (identifier) @property)
(navigation_expression (identifier) @property .)

((identifier) @constant
  (#match? @constant "^[A-Z][A-Z0-9_]+$"))

[
  "abstract" "actual" "annotation" "as" "as?" "by" "catch" "class" "companion" "const"
  "constructor" "crossinline" "data" "delegate" "do" "dynamic" "else" "enum" "expect" "external"
  "field" "file" "final" "finally" "for" "fun" "get" "if" "import" "in" "infix" "init" "inline"
  "inner" "interface" "internal" "is" "lateinit" "noinline" "object" "open" "operator" "out"
  "override" "package" "param" "private" "property" "protected" "public" "receiver" "return"
  "return@" "sealed" "set" "setparam" "super" "super@" "suspend" "tailrec" "this" "this@" "throw"
  "try" "typealias" "val" "value" "var" "vararg" "when" "where" "while" "!in" "!is"
] @keyword

[
  "!" "!!" "!=" "!==" "%" "%=" "&&" "*" "*=" "+" "++" "+=" "-" "--" "-=" "->" ".." "..<" "/"
  "/=" "<" "<=" "=" "==" "===" ">" ">=" "?:" "||" "::"
] @operator

["(" ")" "[" "]" "{" "}"] @punctuation.bracket
["," "." "?." ";" ":"] @punctuation.delimiter
["$" "${"] @punctuation.special
