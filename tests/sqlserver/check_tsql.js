'use strict';
// Reads the statements the service sends to SQL Server, and those of
// sql/sqlserver.sql, with a T-SQL grammar (node-sql-parser's TransactSQL): no
// SQL Server runs on the build machine, and without this a statement it
// refuses would first fail in production.
//
//   node check_tsql.js MODULES STATEMENTS SCHEMA GAPS
//
// MODULES   the node_modules folder holding node-sql-parser
// STATEMENTS one JSON object a line, {"name", "text", "values"} (values: the
//           number bound with the text, -1 when its caller binds them)
// SCHEMA    sql/sqlserver.sql: statements end with ";" at the end of a line,
//           comments are whole lines starting with "--"
// GAPS      grammar_gaps.json: statements SQL Server runs that the grammar
//           can't read, each with the reason it is valid T-SQL
//
// Beside the grammar, a statement fails when its placeholders don't match
// the values bound with it, when it binds more values than SQL Server takes,
// or when it holds a piece this grammar reads although SQL Server doesn't.
// A few statements that must fail are checked too, so a grammar that reads
// anything can't pass.
const fs = require('fs');
const path = require('path');

// SQL Server refuses a request with more parameters than this, and an
// INSERT … VALUES with more rows.
const MAX_VALUES = 2100;
const MAX_ROWS = 1000;

// Pieces the grammar reads but SQL Server doesn't, looked for outside quoted
// literals and names.
const FOREIGN_PIECES = [
  {pattern: /\bCOLLATE\s+BINARY\b/i, why: 'BINARY names no SQL Server collation: the exact look-up went out untranslated'},
  {pattern: /\bLIMIT\b/i, why: 'SQL Server pages with TOP or OFFSET … FETCH, not LIMIT'},
  {pattern: /`/, why: 'SQL Server quotes names with [ ] or " ", not backticks'},
  {pattern: /\|\|/, why: 'SQL Server joins text with +, not ||'},
];

// What the other dialects (or a slip in building) would send; each must fail.
const CONTROLS = [
  {name: 'the other dialects\' page', values: 2,
   text: 'SELECT [ID] FROM [sap] WHERE [ID] IN (SELECT [ID] FROM [sap] ORDER BY [ID] LIMIT ? OFFSET ?) ORDER BY [ID]'},
  {name: 'PostgreSQL\'s contains-filter', values: 1, text: 'SELECT [ID] FROM [sap] WHERE [p_name] ILIKE ? ESCAPE \'\''},
  {name: 'PostgreSQL\'s order of NULL', values: 0, text: 'SELECT [ID] FROM [sap] ORDER BY [p_name] DESC NULLS LAST'},
  {name: 'the neutral exact look-up', values: 1, text: 'SELECT [ID] FROM [user] WHERE [username] = ? COLLATE BINARY'},
  {name: 'a condition cut short', values: 1, text: 'SELECT COUNT([ID]) FROM [sap] WHERE [p_id] LIKE ? AND'},
  {name: 'a value missing', values: 2, text: 'UPDATE [zu_plan] SET [if_warn] = ? WHERE [ID] IN (?, ?)'},
  {name: 'a column without its value', values: 1, text: 'INSERT INTO [sap] ([p_id], [p_name]) VALUES (?)'},
  {name: 'too many values', values: MAX_VALUES + 1,
   text: 'INSERT INTO [rs] ([rs]) VALUES (?)' + ', (?)'.repeat(MAX_VALUES)},
];

// Where the quote opened at `start` closes; a doubled closing character
// stays inside it.
function closing_index(text, start, close) {
  for (let i = start + 1; i < text.length; ++i) {
    if (text[i] !== close) continue;
    if (text[i + 1] !== close) return i;
    ++i;
  }
  return text.length - 1;
}

// The text with each "?" outside quotes numbered as a T-SQL variable
// (@p1, @p2, …), the count of them, and the text with quoted literals and
// names blanked out.
function rewrite(text) {
  const closing = {'\'': '\'', '"': '"', '[': ']'};
  let named = '';
  let bare = '';
  let placeholders = 0;
  for (let i = 0; i < text.length; ++i) {
    const c = text[i];
    if (c in closing) {
      const end = closing_index(text, i, closing[c]);
      named += text.slice(i, end + 1);
      bare += c + ' '.repeat(Math.max(0, end - i - 1)) + closing[c];
      i = end;
    } else if (c === '?') {
      named += '@p' + ++placeholders;
      bare += '@p';
    } else {
      named += c;
      bare += c;
    }
  }
  return {named, bare, placeholders};
}

// The statements of the schema file, as the service splits it (db::schema_statements).
function schema_statements(text) {
  const statements = [];
  let current = [];
  for (const raw of text.split('\n')) {
    const line = raw.replace(/[\r ]+$/, '');
    const start = line.trimStart();
    if (start === '' || start.startsWith('--')) continue;
    current.push(line);
    if (line.endsWith(';')) {
      statements.push(current.join('\n').replace(/;$/, ''));
      current = [];
    }
  }
  if (current.join('').trim() !== '') statements.push(current.join('\n'));
  return statements;
}

function read_statements(file) {
  return fs.readFileSync(file, 'utf8').split('\n').filter((line) => line.trim() !== '').map((line) => JSON.parse(line));
}

function read_gaps(file) {
  const gaps = JSON.parse(fs.readFileSync(file, 'utf8')).gaps;
  for (const gap of gaps) {
    if (typeof gap.reason !== 'string' || gap.reason.trim() === '') {
      throw new Error(`${file}: the entry ${gap.pattern} gives no reason`);
    }
    gap.regex = new RegExp(gap.pattern);
    gap.matched = 0;
  }
  return gaps;
}

const one_line = (text) => text.replace(/\s+/g, ' ').trim();

// SQL Server's limit on the rows of an INSERT … VALUES, which the grammar
// doesn't know (it does compare each row with the column list).
function insert_problems(node) {
  if (node.type !== 'insert' || !node.values) return [];
  const rows = Array.isArray(node.values) ? node.values : node.values.values || [];
  return rows.length > MAX_ROWS ? [`${rows.length} rows: SQL Server inserts at most ${MAX_ROWS} a statement`] : [];
}

// Every problem of one statement; grammar_error holds the grammar's own.
function problems_of(parser, statement) {
  const {named, bare, placeholders} = rewrite(statement.text);
  const problems = [];
  if (statement.values >= 0 && statement.values !== placeholders) {
    problems.push(`${placeholders} placeholders for ${statement.values} bound values`);
  }
  if (placeholders > MAX_VALUES) problems.push(`${placeholders} values: SQL Server takes at most ${MAX_VALUES}`);
  for (const piece of FOREIGN_PIECES) {
    if (piece.pattern.test(bare)) problems.push(piece.why);
  }
  let grammar_error = null;
  try {
    const ast = parser.astify(named, {database: 'TransactSQL'});
    for (const node of Array.isArray(ast) ? ast : [ast]) problems.push(...insert_problems(node));
  } catch (error) {
    grammar_error = `the grammar can't read it: ${error.message.slice(0, 300)}`;
  }
  return {problems, grammar_error};
}

function main(argv) {
  if (argv.length !== 4) {
    console.error('usage: check_tsql.js MODULES STATEMENTS SCHEMA GAPS');
    return 2;
  }
  const [modules, statements_file, schema_file, gaps_file] = argv;
  const {Parser} = require(path.resolve(modules, 'node-sql-parser'));
  const parser = new Parser();
  const gaps = read_gaps(gaps_file);

  const service = read_statements(statements_file);
  const schema = schema_statements(fs.readFileSync(schema_file, 'utf8'))
      .map((text, i) => ({name: `${path.basename(schema_file)} #${i + 1}`, text, values: 0}));
  const failures = [];
  let parsed = 0;
  const allowed = [];
  for (const statement of [...service, ...schema]) {
    const {problems, grammar_error} = problems_of(parser, statement);
    const gap = gaps.find((entry) => entry.regex.test(one_line(statement.text)));
    if (gap) ++gap.matched;
    if (!grammar_error) {
      ++parsed;
      if (gap) problems.push(`the grammar reads it now: drop "${gap.pattern}" from ${path.basename(gaps_file)}`);
    } else if (gap) {
      allowed.push({statement, gap});
    } else {
      problems.push(grammar_error);
    }
    if (problems.length) failures.push({statement, problems});
  }
  for (const gap of gaps) {
    if (!gap.matched) failures.push({statement: {name: gaps_file, text: gap.pattern}, problems: ['matches no statement']});
  }
  let refused = 0;
  for (const control of CONTROLS) {
    const {problems, grammar_error} = problems_of(parser, control);
    if (problems.length || grammar_error) {
      ++refused;
    } else {
      failures.push({statement: control, problems: ['a statement SQL Server refuses passed the check']});
    }
  }

  for (const {statement, problems} of failures) {
    console.log(`FAILED ${statement.name}\n  ${one_line(statement.text).slice(0, 400)}`);
    for (const problem of problems) console.log(`  - ${problem}`);
  }
  const distinct = new Set(service.map((statement) => statement.text)).size;
  console.log(`sqlserver_tsql_grammar: ${service.length} statements of the service (${distinct} distinct texts) ` +
              `and ${schema.length} of ${path.basename(schema_file)} checked`);
  console.log(`  read by the T-SQL grammar: ${parsed}`);
  console.log(`  allowed by ${path.basename(gaps_file)}: ${allowed.length}`);
  for (const gap of gaps.filter((entry) => entry.matched)) {
    const names = allowed.filter((entry) => entry.gap === gap).map((entry) => entry.statement.name);
    console.log(`    ${names.join(', ')}: ${gap.reason}`);
  }
  console.log(`  statements SQL Server refuses that the check refused: ${refused} of ${CONTROLS.length}`);
  console.log(`  failed: ${failures.length}`);
  return failures.length ? 1 : 0;
}

process.exitCode = main(process.argv.slice(2));
