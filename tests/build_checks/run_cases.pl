#!/usr/bin/env perl
# Runs a source check (scripts/check-coawait, scripts/check-owned-dialogs) on each snippet of the case table and
# compares the lines it reports with the lines the case expects. Prints one row per case; fails when any row differs.
#
#   run_cases.pl <check> <cases.txt>
use strict;
use warnings;
use File::Temp qw(tempdir);

my ($check, $table) = @ARGV;
die "usage: run_cases.pl <check> <cases.txt>\n" unless $check && $table;
open(my $in, '<', $table) or die "run_cases: cannot read $table: $!\n";
my @cases;
while (my $line = <$in>) {
    if ($line =~ /^=== (.*)$/) {
        push @cases, { name => $1, expect => undef, code => '' };
    } elsif (@cases && !defined $cases[-1]{expect} && $line =~ /^expect:\s*(.*)$/) {
        $cases[-1]{expect} = $1 eq 'none' ? '' : join(' ', split ' ', $1);
    } elsif (@cases && defined $cases[-1]{expect}) {
        $cases[-1]{code} .= $line;
    }
}
close $in;
die "run_cases: no cases in $table\n" unless @cases;

my $dir = tempdir(CLEANUP => 1);
my $failed = 0;
my $index = 0;
for my $case (@cases) {
    my $file = sprintf('%s/case_%02d.cpp', $dir, ++$index);
    (my $code = $case->{code}) =~ s/\n+\z/\n/;
    open(my $out, '>', $file) or die "run_cases: $!\n";
    print $out $code;
    close $out;
    my @output = `perl "$check" "$file" 2>&1`;
    my $status = $? >> 8;
    my @lines = map { /^\Q$file\E:(\d+):/ ? $1 : () } @output;
    my $got = join(' ', @lines);
    my $ok = $got eq $case->{expect} && ($status == 0) == ($case->{expect} eq '');
    printf "%-4s %-100s expected [%s] got [%s]\n", $ok ? 'ok' : 'FAIL', $case->{name}, $case->{expect}, $got;
    print map { "     $_" } @output unless $ok;
    $failed += !$ok;
}
printf "%d of %d cases as expected\n", @cases - $failed, scalar @cases;
exit($failed ? 1 : 0);
