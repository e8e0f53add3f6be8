// Interface languages: tables, lookup, detection and the command bar's language state.
export * from './languages';
export * from './detectLanguage';
export * from './merge';
export * from './translate';
export * from './languageState';
export type * from './tableTypes';
