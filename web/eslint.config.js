// Lint for the web client: errors are for real faults (hook misuse, unused
// code, unsafe constructs); matters of style stay with the formatter.
import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

const APP_ROOT_IMPORTS = { group: ['**/app/**', '**/app'], message: 'Only the app roots in app/ may assemble the features.' };

export default tseslint.config(
  { ignores: ['dist/**', 'node_modules/**', 'coverage/**'] },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    files: ['**/*.{ts,tsx}'],
    languageOptions: { globals: globals.browser },
    plugins: { 'react-hooks': reactHooks },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'warn',
      // Of the compiler's checks, the ones that catch broken renders.
      'react-hooks/set-state-in-render': 'error',
      'react-hooks/immutability': 'error',
      'react-hooks/globals': 'error',
      'react-hooks/use-memo': 'error',
      'react-hooks/void-use-memo': 'error',
      // The same leeway as the compiler's unused checks: a leading underscore
      // marks a deliberately unused name.
      '@typescript-eslint/no-unused-vars': [
        'error',
        { argsIgnorePattern: '^_', varsIgnorePattern: '^_', caughtErrors: 'none', ignoreRestSiblings: true },
      ],
      '@typescript-eslint/no-explicit-any': 'warn',
      'no-empty': ['error', { allowEmptyCatch: true }],
      'no-useless-escape': 'warn',
      'no-useless-assignment': 'warn',
      'no-eval': 'error',
      'no-implied-eval': 'error',
      'no-new-func': 'error',
    },
  },
  {
    // Layers point down: the account layer and the shared records know nothing
    // of the conversation features built on them.
    files: ['account/**/*.{ts,tsx}', 'records/**/*.{ts,tsx}'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            { group: ['**/conversation/**', '**/conversation'], message: 'Shared records belong in records/.' },
            APP_ROOT_IMPORTS,
          ],
        },
      ],
    },
  },
  {
    // The app roots sit above every feature folder.
    files: ['{bootstrap,bridge,conversation,render,pricing,i18n}/**/*.{ts,tsx}'],
    rules: { 'no-restricted-imports': ['error', { patterns: [APP_ROOT_IMPORTS] }] },
  },
  {
    // Tests, build settings and this file also run in node.
    files: ['**/*.test.{ts,tsx}', '**/*.testing.ts', 'vite.config.ts', 'config.ts', '*.js'],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
  },
);
